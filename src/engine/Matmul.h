#pragma once

#include "engine/ModelWeights.h"

#include <vector>

namespace whisper {

class ThreadPool;

// Buffers for products with stored weight matrices, sized once for a model.
struct MatmulScratch
{
    std::vector<float> weights;    // a whole matrix as f32, for the large products
    std::vector<float> rowBuffers; // one dequantized row per worker, for the small ones
    int rowStride = 0;
};

namespace matmul {

// Inputs of at least this many rows go through OpenBLAS sgemm (the matrix dequantized once);
// fewer rows (decoder steps) stream the stored rows directly, so each weight is read once.
constexpr int kBlasMinRows = 32;

// Sizes scratch for matrices of up to maxElements values with rows of up to maxCols values.
void prepare(MatmulScratch& scratch, const ThreadPool& pool, std::size_t maxElements, int maxCols);

// y[m][w.rows] = x[m][w.cols] * w^T (+ bias when not empty).
void linear(ThreadPool& pool, const WeightMatrix& w, const std::vector<float>& bias, const float* x, int m,
            float* y, MatmulScratch& scratch);

// One product of a batch sharing its input: y[m][w.rows] = x * w^T (+ bias).
struct LinearTarget
{
    const WeightMatrix* weight;
    const std::vector<float>* bias;
    float* y;
};

// Several products of the same input in one pass over the pool (the decoder's query, key and
// value), so a step waits at one barrier instead of three.
void linearBatch(ThreadPool& pool, const LinearTarget* targets, int count, const float* x, int m,
                 MatmulScratch& scratch);

// C[m][n] = alpha * A[m][k] * op(B) + beta * C, row-major, single-threaded (call from a pool task).
// transB: B is [n][k]; otherwise [k][n].
void gemm(int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, bool transB,
          float beta, float* c, int ldc);

// The same, rows of C split over the pool.
void gemmParallel(ThreadPool& pool, int m, int n, int k, const float* a, int lda, const float* b, int ldb,
                  bool transB, float* c, int ldc);

} // namespace matmul
} // namespace whisper
