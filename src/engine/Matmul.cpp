#include "engine/Matmul.h"

#include "engine/Kernels.h"
#include "engine/ThreadPool.h"

#include <cblas.h>

#include <algorithm>
#include <mutex>

namespace whisper::matmul {

namespace {

// OpenBLAS runs one thread per call: the engine's pool already splits the work, and letting
// OpenBLAS start its own threads as well makes the two pools fight for the cores.
void singleThreadedBlas()
{
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
}

} // namespace

void prepare(MatmulScratch& scratch, const ThreadPool& pool, std::size_t maxElements, int maxCols)
{
    singleThreadedBlas();
    scratch.weights.assign(maxElements, 0.0f);
    scratch.rowStride = maxCols;
    scratch.rowBuffers.assign(static_cast<std::size_t>(maxCols) * static_cast<std::size_t>(pool.size()), 0.0f);
}

void gemm(int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, bool transB,
          float beta, float* c, int ldc)
{
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transB ? CblasTrans : CblasNoTrans, m, n, k, alpha, a, lda, b, ldb,
                beta, c, ldc);
}

void gemmParallel(ThreadPool& pool, int m, int n, int k, const float* a, int lda, const float* b, int ldb,
                  bool transB, float* c, int ldc)
{
    pool.parallelFor(static_cast<std::size_t>(m), 48, [&](std::size_t begin, std::size_t end, int) {
        gemm(static_cast<int>(end - begin), n, k, 1.0f, a + begin * static_cast<std::size_t>(lda), lda, b, ldb,
             transB, 0.0f, c + begin * static_cast<std::size_t>(ldc), ldc);
    });
}

void linear(ThreadPool& pool, const WeightMatrix& w, const std::vector<float>& bias, const float* x, int m,
            float* y, MatmulScratch& scratch, int streamThreads)
{
    const std::size_t rows = static_cast<std::size_t>(w.rows);
    const std::size_t cols = static_cast<std::size_t>(w.cols);
    if (m >= kBlasMinRows) {
        const float* weights = reinterpret_cast<const float*>(w.data);
        if (w.type != ElementType::F32) {
            float* out = scratch.weights.data();
            pool.parallelFor(rows, 64, [&](std::size_t begin, std::size_t end, int) {
                kernels::dequantizeRows(w, static_cast<int>(begin), static_cast<int>(end), out + begin * cols);
            });
            weights = out;
        }
        gemmParallel(pool, m, w.rows, w.cols, x, w.cols, weights, w.cols, true, y, w.rows);
        if (!bias.empty()) {
            pool.parallelFor(static_cast<std::size_t>(m), 64, [&](std::size_t begin, std::size_t end, int) {
                for (std::size_t i = begin; i < end; ++i)
                    kernels::add(y + i * rows, bias.data(), w.rows);
            });
        }
        return;
    }

    // Few input rows: stream the matrix once, each stored row dequantized into the worker's buffer
    // and dotted with every input row.
    pool.parallelFor(rows, 16, [&](std::size_t begin, std::size_t end, int worker) {
        float* buffer = scratch.rowBuffers.data() + static_cast<std::size_t>(worker) * static_cast<std::size_t>(scratch.rowStride);
        const bool widenOnce = m > 1 && w.type != ElementType::F32;
        for (std::size_t r = begin; r < end; ++r) {
            const float b = bias.empty() ? 0.0f : bias[r];
            if (!widenOnce) {
                for (int i = 0; i < m; ++i)
                    y[static_cast<std::size_t>(i) * rows + r]
                        = kernels::dotRow(w, static_cast<int>(r), x + static_cast<std::size_t>(i) * cols, buffer) + b;
                continue;
            }
            kernels::dequantizeRow(w, static_cast<int>(r), buffer);
            for (int i = 0; i < m; ++i)
                y[static_cast<std::size_t>(i) * rows + r] = kernels::dot(buffer, x + static_cast<std::size_t>(i) * cols, w.cols) + b;
        }
    }, streamThreads);
}

} // namespace whisper::matmul
