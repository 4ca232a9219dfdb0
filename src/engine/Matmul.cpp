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
    // Tiles of about a quarter of the rows by 256 columns: every sgemm call packs its share of
    // both operands, so row slices alone would pack the whole weight matrix once per slice
    // (measured: a tenth of the encoder's time).
    const int rowBlocks = std::clamp((m + 127) / 128, 1, 4);
    const int rowsPerBlock = (m + rowBlocks - 1) / rowBlocks;
    const int colsPerBlock = n <= 384 ? n : 256;
    const int colBlocks = (n + colsPerBlock - 1) / colsPerBlock;
    pool.parallelFor(static_cast<std::size_t>(rowBlocks * colBlocks), 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t task = begin; task < end; ++task) {
            const int r0 = static_cast<int>(task) / colBlocks * rowsPerBlock;
            const int c0 = static_cast<int>(task) % colBlocks * colsPerBlock;
            const int rows = std::min(rowsPerBlock, m - r0);
            const int cols = std::min(colsPerBlock, n - c0);
            if (rows <= 0 || cols <= 0)
                continue;
            const float* bTile = transB ? b + static_cast<std::size_t>(c0) * static_cast<std::size_t>(ldb) : b + c0;
            gemm(rows, cols, k, 1.0f, a + static_cast<std::size_t>(r0) * static_cast<std::size_t>(lda), lda, bTile, ldb,
                 transB, 0.0f, c + static_cast<std::size_t>(r0) * static_cast<std::size_t>(ldc) + c0, ldc);
        }
    });
}

void linear(ThreadPool& pool, const WeightMatrix& w, const std::vector<float>& bias, const float* x, int m,
            float* y, MatmulScratch& scratch)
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

    const LinearTarget target{&w, &bias, y};
    linearBatch(pool, &target, 1, x, m, scratch);
}

namespace {

// Rows [begin, end) of one streamed product: each stored row is dotted with every input row
// (widened once into the worker's buffer when there are several).
void streamRows(const WeightMatrix& w, const std::vector<float>& bias, const float* x, int m, float* y,
                std::size_t begin, std::size_t end, float* buffer)
{
    const std::size_t rows = static_cast<std::size_t>(w.rows);
    const std::size_t cols = static_cast<std::size_t>(w.cols);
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
}

} // namespace

void linearBatch(ThreadPool& pool, const LinearTarget* targets, int count, const float* x, int m,
                 MatmulScratch& scratch)
{
    if (m >= kBlasMinRows) {
        for (int t = 0; t < count; ++t)
            linear(pool, *targets[t].weight, *targets[t].bias, x, m, targets[t].y, scratch);
        return;
    }
    // Few input rows: stream the matrices once, their rows numbered one after the other.
    std::size_t total = 0;
    for (int t = 0; t < count; ++t)
        total += static_cast<std::size_t>(targets[t].weight->rows);
    pool.parallelFor(total, 16, [&](std::size_t begin, std::size_t end, int worker) {
        float* buffer = scratch.rowBuffers.data() + static_cast<std::size_t>(worker) * static_cast<std::size_t>(scratch.rowStride);
        std::size_t first = 0;
        for (int t = 0; t < count && begin < end; ++t) {
            const LinearTarget& target = targets[t];
            const std::size_t rows = static_cast<std::size_t>(target.weight->rows);
            if (begin < first + rows) {
                const std::size_t stop = std::min(end, first + rows);
                streamRows(*target.weight, *target.bias, x, m, target.y, begin - first, stop - first, buffer);
                begin = stop;
            }
            first += rows;
        }
    });
}

} // namespace whisper::matmul
