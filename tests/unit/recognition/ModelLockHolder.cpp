// Holds a QLockFile at the path it is given, as another Murmora process holds the model store's
// lock: says "locked" on its standard output once it holds it, and lets go when its standard
// input closes.
#include <QCoreApplication>
#include <QLockFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QLockFile lock(QString::fromLocal8Bit(argv[1]));
    if (!lock.tryLock(0))
        return 1;
    std::puts("locked");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
