#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "integrator/ls0001.h"

namespace {

using Matrix = std::vector<double>;  // column-major, leading dimension n

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Builds a column-major matrix from rows written out as in a book.
Matrix from_rows(int n, std::initializer_list<double> rows) {
  Matrix a(static_cast<size_t>(n) * n);
  int k = 0;
  for (double v : rows) {
    a[(k / n) + n * (k % n)] = v;
    ++k;
  }
  return a;
}

// Band storage with lda = 2*ml + mu + 1: element (i, j) at row i - j + ml + mu + 1 of column j.
// The fill-in rows get `fill`, to show that the factorisation does not rely on the caller.
Matrix to_band(const Matrix& a, int n, int ml, int mu, double fill) {
  const int lda = 2 * ml + mu + 1, m = ml + mu + 1;
  Matrix abd(static_cast<size_t>(lda) * n, fill);
  for (int j = 1; j <= n; ++j) {
    for (int r = ml + 1; r <= lda; ++r) abd[(r - 1) + lda * (j - 1)] = 0.0;
    for (int i = std::max(1, j - mu); i <= std::min(n, j + ml); ++i) {
      abd[(i - j + m - 1) + lda * (j - 1)] = a[(i - 1) + n * (j - 1)];
    }
  }
  return abd;
}

// Rebuilds P1 L1 P2 L2 ... U from the output of dgefa (the multipliers of step k are stored negated
// in the row order of that step).
Matrix rebuild(const Matrix& f, int n, const std::vector<int>& ipvt) {
  Matrix x(f.size(), 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) x[i + n * j] = f[i + n * j];
  for (int k = n - 1; k >= 1; --k) {
    for (int j = 0; j < n; ++j)
      for (int i = k; i < n; ++i) x[i + n * j] += -f[i + n * (k - 1)] * x[(k - 1) + n * j];
    const int p = ipvt[k - 1];
    for (int j = 0; j < n; ++j) std::swap(x[(p - 1) + n * j], x[(k - 1) + n * j]);
  }
  return x;
}

std::vector<double> times(const Matrix& a, int n, const std::vector<double>& x, bool transposed) {
  std::vector<double> b(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) b[i] += (transposed ? a[j + n * i] : a[i + n * j]) * x[j];
  return b;
}

TEST(Dgefa, TiesPickTheUpperRowAndOnlyAStrictlyLargerLaterElementWins) {
  struct Case {
    Matrix a;
    int pivot1;
  };
  const Case cases[] = {
      {from_rows(3, {2, 1, 0, -2, 3, 1, 1, 0, 4}), 1},  // |2| = |-2|: row 1
      {from_rows(3, {1, 1, 0, -2, 3, 1, 2, 0, 4}), 2},  // |-2| = |2| below it: row 2
      {from_rows(3, {1, 1, 0, -2, 3, 1, 3, 0, 4}), 3},  // 3 strictly larger: row 3
  };
  for (const Case& c : cases) {
    Matrix a = c.a;
    std::vector<int> ipvt(3, -1);
    int info = -1;
    dgefa(a.data(), 3, 3, ipvt.data(), info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(ipvt[0], c.pivot1);
    EXPECT_EQ(ipvt[2], 3);
    EXPECT_EQ(rebuild(a, 3, ipvt), c.a);  // dyadic entries: the factors are exact
  }
}

// Column 2 is twice column 1 and column 4 the sum of columns 1 and 3: steps 2 and 4 meet a zero
// pivot, are skipped, and steps 3 and 5 still eliminate.
TEST(Dgefa, ZeroPivotsReportTheLastStepAndTheOthersStillEliminate) {
  const Matrix a0 =
      from_rows(5, {2, 4, 1, 3, 0, 1, 2, 0, 1, 1, 0, 0, 2, 2, 1, 1, 2, 0, 1, 1, 0, 0, 1, 1, 3});
  Matrix a = a0;
  std::vector<int> ipvt(5, -1);
  int info = -1;
  dgefa(a.data(), 5, 5, ipvt.data(), info);
  EXPECT_EQ(info, 4);
  EXPECT_EQ(ipvt, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(a[3 + 5 * 2], 0.25);  // step 3 multipliers, negated: row 4 had -0.5 under the pivot 2
  EXPECT_EQ(a[4 + 5 * 2], -0.5);
  EXPECT_EQ(a[4 + 5 * 4], 3.0 - 0.5 + 0.0);  // step 5 reached: U(5,5)
  EXPECT_EQ(rebuild(a, 5, ipvt), a0);
}

TEST(Dgefa, SingleElement) {
  struct Case {
    double a, b;
    int info;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c :
       {Case{0.0, 1.0, 1}, Case{-0.0, 1.0, 1}, Case{4.0, 3.0, 0}, Case{nan, 1.0, 0}}) {
    double a = c.a;
    int ipvt = -1, info = -1;
    dgefa(&a, 1, 1, &ipvt, info);
    EXPECT_EQ(ipvt, 1);
    EXPECT_EQ(info, c.info) << c.a;
    if (info == 0 && c.a == c.a) {
      for (int job : {0, 1}) {
        double x = c.b;
        dgesl(&a, 1, 1, &ipvt, &x, job);
        EXPECT_EQ(x, c.b / c.a);
      }
    }
  }
}

// A matrix stored with a leading dimension larger than n, solved both ways.
TEST(Dgesl, SolvesThePlainAndTheTransposedSystem) {
  const int n = 4, lda = 6;
  const Matrix a0 = from_rows(n, {1, 3, -2, 0.5, 4, -1, 0, 2, -2, 5, 1, 1, 0.25, 2, 3, -6});
  Matrix a(static_cast<size_t>(lda) * n, 99.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) a[i + lda * j] = a0[i + n * j];
  std::vector<int> ipvt(n);
  int info = -1;
  dgefa(a.data(), lda, n, ipvt.data(), info);
  ASSERT_EQ(info, 0);
  for (int i = 0; i < n; ++i) EXPECT_EQ(a[n + lda * i], 99.0);  // rows past n untouched
  const std::vector<double> x = {1.0, -2.0, 0.5, 3.0};
  for (int job : {0, 1}) {
    std::vector<double> b = times(a0, n, x, job != 0);
    dgesl(a.data(), lda, n, ipvt.data(), b.data(), job);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-14) << "job " << job << " i " << i;
  }
}

// ml = 2, mu = 1: the band routines pick the same pivot rows as the full ones and, since the band
// holds every non-zero, give the same solutions bit for bit. The first matrix has interchanges at
// several steps (one of them a tie); in the second, step 1 takes the lowest row, whose fill-in
// reaches column 4, and step 2 keeps its own row but must still update column 4.
TEST(Dgbfa, ChoosesTheSamePivotsAsTheFullFactorisation) {
  const int n = 6, ml = 2, mu = 1, lda = 2 * ml + mu + 1;
  struct Case {
    Matrix a;
    int pivot1, pivot2;
  };
  const Case cases[] = {
      {from_rows(n, {1, 2, 0, 0, 0, 0, 3, 1, -1, 0, 0, 0, -3, 4, 2, 5, 0, 0,
                     0, 7, 1, 1, 2, 0, 0, 0, -9, 3, 1, 1, 0,  0, 0, 2, 6, 0.5}),
       2, 4},  // |3| = |-3|: the upper one
      {from_rows(n, {1, 2,   0, 0, 0, 0, 1, 9, 3, 0, 0, 0, 4, 1, 1, 5, 0, 0,
                     0, 0.5, 1, 1, 2, 0, 0, 0, 1, 3, 1, 1, 0, 0, 0, 2, 6, 0.5}),
       3, 2},
  };
  for (const Case& c : cases) {
    Matrix full = c.a;
    std::vector<int> ipvt_full(n), ipvt_band(n);
    int info_full = -1, info_band = -1;
    dgefa(full.data(), n, n, ipvt_full.data(), info_full);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Matrix band = to_band(c.a, n, ml, mu, nan);
    dgbfa(band.data(), lda, n, ml, mu, ipvt_band.data(), info_band);
    EXPECT_EQ(info_full, 0);
    EXPECT_EQ(info_band, 0);
    EXPECT_EQ(ipvt_band, ipvt_full);
    EXPECT_EQ(ipvt_full[0], c.pivot1);
    EXPECT_EQ(ipvt_full[1], c.pivot2);
    const std::vector<double> x = {1.0, -1.0, 2.0, 0.5, -3.0, 4.0};
    for (int job : {0, 1}) {
      std::vector<double> bf = times(c.a, n, x, job != 0), bb = bf;
      dgesl(full.data(), n, n, ipvt_full.data(), bf.data(), job);
      dgbsl(band.data(), lda, n, ml, mu, ipvt_band.data(), bb.data(), job);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(bits(bb[i]), bits(bf[i])) << "job " << job << " i " << i;
        EXPECT_NEAR(bb[i], x[i], 1e-13) << "job " << job << " i " << i;
      }
    }
  }
}

TEST(Dgbfa, BandWithoutSubdiagonals) {
  // ml = 0: upper bidiagonal, no interchanges and no forward elimination.
  const int n = 4;
  const Matrix a0 = from_rows(n, {2, 1, 0, 0, 0, 4, -1, 0, 0, 0, 0.5, 2, 0, 0, 0, -8});
  Matrix band = to_band(a0, n, 0, 1, 0.0);
  std::vector<int> ipvt(n);
  int info = -1;
  dgbfa(band.data(), 2, n, 0, 1, ipvt.data(), info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(ipvt, (std::vector<int>{1, 2, 3, 4}));
  const std::vector<double> x = {1.0, 2.0, -4.0, 0.25};
  for (int job : {0, 1}) {
    std::vector<double> b = times(a0, n, x, job != 0);
    dgbsl(band.data(), 2, n, 0, 1, ipvt.data(), b.data(), job);
    EXPECT_EQ(b, x) << "job " << job;
  }

  // ml = mu = 0: one row of data; only the diagonal is tested, the last zero is reported.
  double diag[4] = {2.0, 0.0, 4.0, 0.0};
  dgbfa(diag, 1, 4, 0, 0, ipvt.data(), info);
  EXPECT_EQ(info, 4);
  EXPECT_EQ(ipvt, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(diag[0], 2.0);
  diag[1] = 8.0;
  diag[3] = -0.5;
  dgbfa(diag, 1, 4, 0, 0, ipvt.data(), info);
  EXPECT_EQ(info, 0);
  std::vector<double> ones(4, 1.0);
  dgbsl(diag, 1, 4, 0, 0, ipvt.data(), ones.data(), 0);
  EXPECT_EQ(ones, (std::vector<double>{0.5, 0.125, 0.25, -2.0}));
}

TEST(Dgbfa, ZeroPivotsAndASingleEquation) {
  // Tridiagonal whose second column is zero on and below the diagonal.
  const int n = 4, ml = 1, mu = 1, lda = 4;
  const Matrix a0 = from_rows(n, {1, 2, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1, 0, 0, 1, 2});
  Matrix band = to_band(a0, n, ml, mu, 7.0);
  std::vector<int> ipvt(n);
  int info = -1;
  dgbfa(band.data(), lda, n, ml, mu, ipvt.data(), info);
  EXPECT_EQ(info, 2);
  EXPECT_EQ(ipvt, (std::vector<int>{1, 2, 3, 4}));

  double one = 0.0;
  int p = -1;
  dgbfa(&one, 1, 1, 0, 0, &p, info);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(info, 1);
  double col[4] = {7.0, 7.0, 5.0, 7.0};  // ml = mu = 1, n = 1: the diagonal is row 3
  dgbfa(col, 4, 1, 1, 1, &p, info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(p, 1);
  for (int job : {0, 1}) {
    double b = 10.0;
    dgbsl(col, 4, 1, 1, 1, &p, &b, job);
    EXPECT_EQ(b, 2.0);
  }
}

}  // namespace
