#include "services/recognition/FileDigest.h"

#include "platform/PrivateFiles.h"

#include <QRegularExpression>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

std::optional<QString> sha256OfFile(const QString& path, const std::stop_token& stop)
{
    const PrivateFiles::RegularFile file = PrivateFiles::RegularFile::open(path, O_RDONLY);
    if (!file.isOpen())
        return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;

    std::vector<char> buffer(1 << 20);
    for (;;) {
        if (stop.stop_requested())
            return std::nullopt;
        const ssize_t read = ::read(file.handle(), buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), size_t(read)) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

bool isSha256Hex(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}
