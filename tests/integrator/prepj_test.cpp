#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "integrator/ls0001.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

constexpr int kN = 5;
constexpr int kMl = 1, kMu = 1;
constexpr double kGarbage = -0x1.8p+9;  // what the work arrays hold before a routine writes them

// The model f = J y with a dyadic tridiagonal J, so difference quotients with dyadic increments
// are exact and P = I - H*L0*J can be formed by hand.
double g_jac[kN * kN];  // column-major
struct Call {
  double t;
  std::vector<double> y;
};
std::vector<Call> g_calls;
struct JacCall {
  int ml, mu, nrows;
  double t;
};
std::vector<JacCall> g_jac_calls;

void model(int* neq, double* t, double* y, double* ydot) {
  const int n = neq[0];
  g_calls.push_back({*t, std::vector<double>(y, y + n)});
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += g_jac[i + n * j] * y[j];
    ydot[i] = s;
  }
}

// Stores only the non-zero entries, at (i, j) for a full matrix, at row i - j + mu + 1 for a band.
void jacobian(int* neq, double* t, double* /*y*/, int* ml, int* mu, double* pd, int* nrows) {
  const int n = neq[0];
  g_jac_calls.push_back({*ml, *mu, *nrows, *t});
  const bool band = *nrows != n || *ml != 0 || *mu != 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double v = g_jac[i + n * j];
      if (v == 0.0) continue;
      if (band) {
        pd[(i - j + *mu) + *nrows * j] = v;
      } else {
        pd[i + *nrows * j] = v;
      }
    }
}

// f at a point, outside the record of calls.
std::vector<double> f_at(const std::vector<double>& y) {
  int n = static_cast<int>(y.size());
  double t = 0.0;
  std::vector<double> yy = y, out(n);
  model(&n, &t, yy.data(), out.data());
  g_calls.pop_back();
  return out;
}

// The base of the difference-quotient increments, (((1000*abs(H))*UNIT_ROUNDOFF)*N)*norm(FSAVE),
// each product rounded in that order.
double increment_base(int n, const double* fsave, const double* ewt) {
  return (((1000.0 * std::fabs(ls0001.H)) * ls0001.UNIT_ROUNDOFF) * n) * vnorm(n, fsave, ewt);
}

struct Fixture : ::testing::Test {
  int neq[1] = {kN};
  std::vector<double> y, history, ewt, scratch, fsave, iter_matrix;
  std::vector<int> imatrix;

  void SetUp() override {
    const double j[kN * kN] = {
        // columns of  [-1 2 0 0 0; 4 -2 1 0 0; 0 -4 3 .5 0; 0 0 8 -1 2; 0 0 0 1 -4]
        -1, 4, 0, 0, 0, 2, -2, -4, 0, 0, 0, 1, 3, 8, 0, 0, 0, 0.5, -1, 1, 0, 0, 0, 2, -4};
    std::memcpy(g_jac, j, sizeof j);
    g_calls.clear();
    g_jac_calls.clear();
    ls0001 = Ls0001{};
    ls0001.N = kN;
    ls0001.H = 0.25;
    ls0001.L0 = 2.0;
    ls0001.TCUR = 1.5;
    ls0001.UNIT_ROUNDOFF = d1mach(4);
    ls0001.JAC_COUNT = 7;
    ls0001.F_COUNT = 30;
    ls0001.MATRIX_ERROR = 5;
    y.assign(kN, 0.0);
    history.assign(3 * kN, 0.0);
    ewt = {1.0, 2.0, 0.5, 4.0, 1.0};  // reciprocal weights: dyadic increments 1, 1/2, 2, 1/4, 1
    scratch.assign(kN, kGarbage);
    fsave.assign(kN, 0.0);  // f(0) = 0
    // Room for the larger of the full matrix and the band, and a few slots past it that no type may
    // write.
    iter_matrix.assign(2 + std::max(kN * kN, (2 * kMl + kMu + 1) * kN) + 4, kGarbage);
    iter_matrix[0] = std::sqrt(ls0001.UNIT_ROUNDOFF);
    imatrix.assign(20 + kN + 2, -9);
    imatrix[0] = kMl;
    imatrix[1] = kMu;
  }

  void run_prepj(int type) {
    ls0001.ITER_TYPE = type;
    prepj(neq, y.data(), history.data(), kN, ewt.data(), scratch.data(), fsave.data(),
          iter_matrix.data(), imatrix.data(), model, jacobian);
  }

  double hl0() const { return ls0001.L0 * ls0001.H; }

  // Factors of P = I - hl0*J as the full types must leave them.
  void expected_full(std::vector<double>& p, std::vector<int>& piv, int& info) const {
    p.assign(kN * kN, 0.0);
    for (int k = 0; k < kN * kN; ++k) p[k] = -(hl0() * g_jac[k]);
    for (int i = 0; i < kN; ++i) p[i * (kN + 1)] += 1.0;
    piv.assign(kN, 0);
    dgefa(p.data(), kN, kN, piv.data(), info);
  }

  // Factors of P in band storage; `outside` is what band positions outside the matrix hold.
  void expected_band(std::vector<double>& p, std::vector<int>& piv, int& info, bool user) const {
    const int rows = 2 * kMl + kMu + 1, m = kMl + kMu + 1;
    p.assign(iter_matrix.begin() + 2, iter_matrix.begin() + 2 + rows * kN);
    for (int j = 1; j <= kN; ++j)
      for (int r = 1; r <= rows; ++r) {
        const int i = r - m + j;
        double& e = p[(r - 1) + rows * (j - 1)];
        if (i >= 1 && i <= kN && i >= j - kMu && i <= j + kMl) {
          e = -(hl0() * g_jac[(i - 1) + kN * (j - 1)]);
        } else if (user) {
          e = -(hl0() * 0.0);
        }
      }
    for (int j = 0; j < kN; ++j) p[(m - 1) + rows * j] += 1.0;
    piv.assign(kN, 0);
    dgbfa(p.data(), rows, kN, kMl, kMu, piv.data(), info);
  }

  std::vector<int> pivots() const {
    return std::vector<int>(imatrix.begin() + 20, imatrix.begin() + 20 + kN);
  }
};

using Prepj = Fixture;

TEST_F(Prepj, FullTypesFactorIMinusHL0J) {
  std::vector<double> p;
  std::vector<int> piv;
  int info = -1;
  expected_full(p, piv, info);
  ASSERT_EQ(info, 0);
  for (int type : {1, 2}) {
    SetUp();
    run_prepj(type);
    EXPECT_EQ(ls0001.MATRIX_ERROR, 0);
    EXPECT_EQ(ls0001.MATRIX_CURRENT, 1);
    EXPECT_EQ(ls0001.JAC_COUNT, 8);
    EXPECT_EQ(ls0001.F_COUNT, type == 2 ? 30 + kN : 30);
    for (int k = 0; k < kN * kN; ++k) {
      EXPECT_EQ(bits(iter_matrix[2 + k]), bits(p[k])) << "type " << type << " k " << k;
    }
    EXPECT_EQ(pivots(), piv);
    EXPECT_EQ(iter_matrix[2 + kN * kN], kGarbage);
    EXPECT_EQ(imatrix[20 + kN], -9);
    if (type == 1) {
      // The user Jacobian is always asked for a full matrix, whatever the integer block holds.
      ASSERT_EQ(g_jac_calls.size(), 1u);
      EXPECT_EQ(g_jac_calls[0].ml, 0);
      EXPECT_EQ(g_jac_calls[0].mu, 0);
      EXPECT_EQ(g_jac_calls[0].nrows, kN);
      EXPECT_EQ(g_jac_calls[0].t, 1.5);
    } else {
      EXPECT_TRUE(g_jac_calls.empty());
    }

    // The solve reproduces x from b = P x.
    const std::vector<double> x = {1.0, -2.0, 0.5, 4.0, -1.0};
    std::vector<double> b(kN, 0.0);
    for (int i = 0; i < kN; ++i) {
      for (int j = 0; j < kN; ++j)
        b[i] += ((i == j ? 1.0 : 0.0) - hl0() * g_jac[i + kN * j]) * x[j];
    }
    ls0001.SOLVE_ERROR = 3;
    solsy(iter_matrix.data(), imatrix.data(), b.data(), fsave.data());
    EXPECT_EQ(ls0001.SOLVE_ERROR, 0);
    for (int i = 0; i < kN; ++i) EXPECT_NEAR(b[i], x[i], 1e-14) << "type " << type;
  }
}

TEST_F(Prepj, BandTypesFactorIMinusHL0J) {
  for (int type : {4, 5}) {
    SetUp();
    std::vector<double> p;
    std::vector<int> piv;
    int info = -1;
    expected_band(p, piv, info, type == 4);
    ASSERT_EQ(info, 0);
    run_prepj(type);
    EXPECT_EQ(ls0001.MATRIX_ERROR, 0);
    EXPECT_EQ(ls0001.JAC_COUNT, 8);
    EXPECT_EQ(ls0001.F_COUNT, type == 5 ? 30 + 3 : 30);  // groups {1,4}, {2,5}, {3}
    for (size_t k = 0; k < p.size(); ++k) {
      EXPECT_EQ(bits(iter_matrix[2 + k]), bits(p[k])) << "type " << type << " k " << k;
    }
    EXPECT_EQ(pivots(), piv);
    EXPECT_EQ(iter_matrix[2 + p.size()], kGarbage);
    if (type == 4) {
      ASSERT_EQ(g_jac_calls.size(), 1u);
      EXPECT_EQ(g_jac_calls[0].ml, kMl);
      EXPECT_EQ(g_jac_calls[0].mu, kMu);
      EXPECT_EQ(g_jac_calls[0].nrows, 2 * kMl + kMu + 1);
    } else {
      EXPECT_TRUE(g_jac_calls.empty());
    }

    const std::vector<double> x = {1.0, -2.0, 0.5, 4.0, -1.0};
    std::vector<double> b(kN, 0.0);
    for (int i = 0; i < kN; ++i)
      for (int j = 0; j < kN; ++j)
        b[i] += ((i == j ? 1.0 : 0.0) - hl0() * g_jac[i + kN * j]) * x[j];
    solsy(iter_matrix.data(), imatrix.data(), b.data(), fsave.data());
    EXPECT_EQ(ls0001.SOLVE_ERROR, 0);
    for (int i = 0; i < kN; ++i) EXPECT_NEAR(b[i], x[i], 1e-14) << "type " << type;
  }
}

TEST_F(Prepj, SingularIterationMatrixSetsMatrixError) {
  for (int type : {1, 2, 4, 5}) {
    SetUp();
    // J = 2 I with H*L0 = 1/2 makes P exactly zero.
    std::fill(std::begin(g_jac), std::end(g_jac), 0.0);
    for (int i = 0; i < kN; ++i) g_jac[i * (kN + 1)] = 2.0;
    run_prepj(type);
    EXPECT_EQ(ls0001.MATRIX_ERROR, 1) << "type " << type;
    EXPECT_EQ(ls0001.JAC_COUNT, 8);
  }
}

// With a non-zero f each column's increment is the larger of sqrt(UNIT_ROUNDOFF)*|y(j)| and the
// increment base times w(j), and F sees exactly one component moved.
TEST_F(Prepj, FullDifferenceQuotientIncrements) {
  ls0001.H = 0.1;
  y = {3.0e8, -0.7, 2.1, 1.0e-3, -5.3};
  fsave = f_at(y);
  const std::vector<double> y0 = y;
  run_prepj(2);

  const double base = increment_base(kN, fsave.data(), ewt.data());
  ASSERT_EQ(g_calls.size(), static_cast<size_t>(kN));
  for (int j = 0; j < kN; ++j) {
    const double by_y = iter_matrix[0] * std::fabs(y0[j]);
    const double by_w = base / ewt[j];
    const double r = std::max(by_y, by_w);
    EXPECT_EQ(g_calls[j].t, 1.5);
    for (int k = 0; k < kN; ++k) {
      const double want = k == j ? r + y0[k] : y0[k];
      EXPECT_EQ(bits(g_calls[j].y[k]), bits(want)) << "column " << j << " component " << k;
    }
  }
  EXPECT_GT(iter_matrix[0] * std::fabs(y0[0]),
            base / ewt[0]);  // both branches of the choice are used
  EXPECT_LT(iter_matrix[0] * std::fabs(y0[1]), base / ewt[1]);
  for (int k = 0; k < kN; ++k) EXPECT_EQ(bits(y[k]), bits(y0[k]));

  // Each quotient is -((f(i) - FSAVE(i)) * (H*L0/r)), then 1 on the diagonal and the factors.
  std::vector<double> p(kN * kN);
  for (int j = 0; j < kN; ++j) {
    const std::vector<double> fj = f_at(g_calls[j].y);
    const double r = std::max(iter_matrix[0] * std::fabs(y0[j]), base / ewt[j]);
    for (int i = 0; i < kN; ++i) p[i + kN * j] = -((fj[i] - fsave[i]) * (hl0() / r));
  }
  for (int i = 0; i < kN; ++i) p[i * (kN + 1)] += 1.0;
  std::vector<int> piv(kN);
  int info = -1;
  dgefa(p.data(), kN, kN, piv.data(), info);
  for (int k = 0; k < kN * kN; ++k) EXPECT_EQ(bits(iter_matrix[2 + k]), bits(p[k])) << k;
  EXPECT_EQ(pivots(), piv);
}

// F that only records the points it is called at.
void recording_f(int* neq, double* t, double* y, double* ydot) {
  g_calls.push_back({*t, std::vector<double>(y, y + neq[0])});
  for (int i = 0; i < neq[0]; ++i) ydot[i] = 0.0;
}

// At Y = 0 every increment is the increment base over a power-of-two EWT, so F sees the base's
// own bits. Each pair of H and N is one where some other grouping of the base's four factors
// rounds differently; the band type (ML = MU = 1) forms the same base.
TEST(PrepjIncrements, BaseIsTheProductInItsOrder) {
  const double f_values[11] = {0.3, -1.7, 2.5, 0.11, -4.2, 0.9, 3.3, -0.05, 1.25, -2.6, 0.7};
  double ewt[11] = {1.0, 2.0, 0.5, 4.0, 1.0, 0.25, 8.0, 1.0, 2.0, 0.5, 1.0};
  struct Case {
    double h;
    int n;
  };
  const Case cases[] = {{1.9e-5, 7}, {2.2e-3, 7}, {3.7e-4, 3}, {0.7, 2}, {13.0, 5}};
  for (const Case& c : cases) {
    for (int type : {2, 5}) {
      const int n = c.n;
      ls0001 = Ls0001{};
      ls0001.N = n;
      ls0001.H = c.h;
      ls0001.L0 = 1.0;
      ls0001.UNIT_ROUNDOFF = d1mach(4);
      ls0001.ITER_TYPE = type;
      int neq[1] = {n};
      std::vector<double> y(n, 0.0), history(2 * n, 0.0), scratch(n), fsave(f_values, f_values + n);
      std::vector<double> iter_matrix(2 + std::max(n * n, 4 * n),
                                      0.0);  // full or band (ML = MU = 1)
      std::vector<int> imatrix(20 + n, 0);
      iter_matrix[0] = std::sqrt(ls0001.UNIT_ROUNDOFF);
      imatrix[0] = 1;
      imatrix[1] = 1;
      g_calls.clear();
      prepj(neq, y.data(), history.data(), n, ewt, scratch.data(), fsave.data(), iter_matrix.data(),
            imatrix.data(), recording_f, jacobian);

      const double base = increment_base(n, f_values, ewt);
      const int band_width = 3;
      ASSERT_EQ(g_calls.size(), static_cast<size_t>(type == 2 ? n : std::min(band_width, n)));
      for (size_t g = 0; g < g_calls.size(); ++g) {
        for (int k = 0; k < n; ++k) {
          const bool moved =
              type == 2 ? k == static_cast<int>(g) : k % band_width == static_cast<int>(g);
          EXPECT_EQ(bits(g_calls[g].y[k]), bits(moved ? base / ewt[k] : 0.0))
              << "H " << c.h << " N " << n << " type " << type << " call " << g << " component "
              << k;
        }
      }
    }
  }
}

// Zero f: the base becomes 1, so the increments are the weights themselves (dyadic here).
TEST_F(Prepj, ZeroDerivativeGivesUnitIncrementBase) {
  run_prepj(2);
  ASSERT_EQ(g_calls.size(), static_cast<size_t>(kN));
  for (int j = 0; j < kN; ++j)
    for (int k = 0; k < kN; ++k) EXPECT_EQ(g_calls[j].y[k], k == j ? 1.0 / ewt[j] : 0.0);
}

// Columns a band width apart are moved together; Y is restored from the history's first column.
TEST_F(Prepj, BandDifferenceQuotientGroups) {
  y = {3.0e8, -0.75, 2.0, 1.0e-3, -5.0};
  for (int k = 0; k < kN; ++k) history[k] = y[k];
  fsave = f_at(y);
  const std::vector<double> y0 = y;
  run_prepj(5);
  const double base = increment_base(kN, fsave.data(), ewt.data());
  const std::vector<std::vector<int>> groups = {{0, 3}, {1, 4}, {2}};
  ASSERT_EQ(g_calls.size(), groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    for (int k = 0; k < kN; ++k) {
      const bool moved = std::find(groups[g].begin(), groups[g].end(), k) != groups[g].end();
      const double r = std::max(iter_matrix[0] * std::fabs(y0[k]), base / ewt[k]);
      EXPECT_EQ(bits(g_calls[g].y[k]), bits(moved ? r + y0[k] : y0[k]))
          << "group " << g << " component " << k;
    }
  }
  for (int k = 0; k < kN; ++k) EXPECT_EQ(bits(y[k]), bits(y0[k]));
  EXPECT_EQ(ls0001.F_COUNT, 33);

  // Every band element inside the matrix is a quotient; the rest is left to the factorisation.
  const int rows = 2 * kMl + kMu + 1, m = kMl + kMu + 1;
  std::vector<double> p(rows * kN, kGarbage);
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::vector<double> fg = f_at(g_calls[g].y);
    for (int k : groups[g]) {
      const double r = std::max(iter_matrix[0] * std::fabs(y0[k]), base / ewt[k]);
      for (int i = std::max(k - kMu, 0); i <= std::min(k + kMl, kN - 1); ++i) {
        p[(i - k + m - 1) + rows * k] = -((fg[i] - fsave[i]) * (hl0() / r));
      }
    }
  }
  for (int j = 0; j < kN; ++j) p[(m - 1) + rows * j] += 1.0;
  std::vector<int> piv(kN);
  int info = -1;
  dgbfa(p.data(), rows, kN, kMl, kMu, piv.data(), info);
  for (size_t k = 0; k < p.size(); ++k) EXPECT_EQ(bits(iter_matrix[2 + k]), bits(p[k])) << k;
  EXPECT_EQ(pivots(), piv);
}

TEST_F(Prepj, BandOfOneEquation) {
  neq[0] = 1;
  ls0001.N = 1;
  g_jac[0] = -4.0;
  imatrix[0] = 0;
  imatrix[1] = 0;
  run_prepj(5);
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(ls0001.F_COUNT, 31);
  EXPECT_EQ(ls0001.MATRIX_ERROR, 0);
  EXPECT_EQ(iter_matrix[2], 1.0 + 0.5 * 4.0);
  EXPECT_EQ(iter_matrix[3], kGarbage);
  EXPECT_EQ(imatrix[20], 1);
  double x = 6.0;
  solsy(iter_matrix.data(), imatrix.data(), &x, fsave.data());
  EXPECT_EQ(x, 2.0);
}

// Diagonal approximation: one call of F at y + (H*f - HISTORY(.,2))*L0/10; the stored values
// approximate 1/(1 - H*L0*df(i)/dy(i)). Components 4 and 5 have g just below and just above the
// roundoff times the weight.
TEST_F(Prepj, DiagonalApproximation) {
  std::fill(std::begin(g_jac), std::end(g_jac), 0.0);
  const double diag[kN] = {-1.0, -2.0, 3.0, -8.0, 0.5};
  for (int i = 0; i < kN; ++i) g_jac[i * (kN + 1)] = diag[i];
  ls0001.H = 0.3;
  ls0001.L0 = 0.7;
  ewt[3] = ewt[4] = 4.0;  // weight 1/4: threshold UNIT_ROUNDOFF/4
  y = {1.1, 2.0, -1.3, 0.0, 0.0};
  for (int k = 0; k < kN; ++k) history[k] = y[k];
  fsave = f_at(y);
  for (int k = 0; k < 3; ++k) history[kN + k] = ls0001.H * fsave[k] + 0.13 * (k + 1);
  history[kN + 3] = -ls0001.UNIT_ROUNDOFF / 8.0;  // g = UNIT_ROUNDOFF/8: below the threshold
  history[kN + 4] = -ls0001.UNIT_ROUNDOFF / 2.0;  // g = UNIT_ROUNDOFF/2: above it
  run_prepj(3);

  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(ls0001.F_COUNT, 31);
  EXPECT_EQ(ls0001.JAC_COUNT, 8);
  EXPECT_EQ(ls0001.MATRIX_ERROR, 0);
  EXPECT_EQ(bits(iter_matrix[1]), bits(hl0()));
  const double r = ls0001.L0 * 0.1;
  for (int k = 0; k < kN; ++k) {
    const double g = ls0001.H * fsave[k] - history[kN + k];
    const double moved = g * r + history[k];
    EXPECT_EQ(bits(g_calls[0].y[k]), bits(moved)) << k;
    EXPECT_EQ(bits(y[k]), bits(moved)) << k;  // left at the displaced point
  }
  const std::vector<double> fy = f_at(g_calls[0].y);
  for (int k : {0, 1, 2, 4}) {
    const double g = ls0001.H * fsave[k] - history[kN + k];
    const double d = 0.1 * g - (fy[k] - fsave[k]) * ls0001.H;
    EXPECT_EQ(bits(iter_matrix[2 + k]), bits((0.1 * g) / d)) << k;
    EXPECT_NEAR(iter_matrix[2 + k], 1.0 / (1.0 - hl0() * diag[k]),
                1e-12 * std::fabs(iter_matrix[2 + k]))
        << k;
  }
  EXPECT_EQ(iter_matrix[2 + 3], 1.0);  // no correction

  // An unchanged H*L0 only multiplies; a new one rescales the stored diagonal first.
  const std::vector<double> d(iter_matrix.begin() + 2, iter_matrix.begin() + 2 + kN);
  std::vector<double> x = {1.0, 1.0, 1.0, 1.0, 1.0};
  solsy(iter_matrix.data(), imatrix.data(), x.data(), fsave.data());
  EXPECT_EQ(ls0001.SOLVE_ERROR, 0);
  for (int k = 0; k < kN; ++k) EXPECT_EQ(bits(x[k]), bits(d[k]));
  const double hl0_before = hl0();
  ls0001.H = 0.45;
  solsy(iter_matrix.data(), imatrix.data(), x.data(), fsave.data());
  EXPECT_EQ(bits(iter_matrix[1]), bits(hl0()));
  const double ratio = hl0() / hl0_before;
  for (int k = 0; k < kN; ++k) {
    EXPECT_EQ(bits(iter_matrix[2 + k]), bits(1.0 / (1.0 - (1.0 - 1.0 / d[k]) * ratio))) << k;
    EXPECT_EQ(bits(x[k]), bits(d[k] * iter_matrix[2 + k])) << k;
  }
  for (int k : {0, 1, 2, 4}) {
    EXPECT_NEAR(iter_matrix[2 + k], 1.0 / (1.0 - hl0() * diag[k]),
                1e-12 * std::fabs(iter_matrix[2 + k]))
        << k;
  }
  EXPECT_EQ(iter_matrix[2 + 3], 1.0);
}

// At y = 0 with L0 = 1 and H*df/dy = 1 in component 2, 0.1*g - (f(y') - f)*H is the same
// rounded product subtracted from itself: an exact zero divisor.
TEST_F(Prepj, DiagonalWithZeroDivisorStopsAtOnce) {
  std::fill(std::begin(g_jac), std::end(g_jac), 0.0);
  const double diag[kN] = {-1.0, 4.0, 3.0, -8.0, 0.5};
  for (int i = 0; i < kN; ++i) g_jac[i * (kN + 1)] = diag[i];
  ls0001.L0 = 1.0;
  ls0001.H = 0.25;
  for (int k = 0; k < kN; ++k) history[kN + k] = -1.0;  // g = 1 everywhere
  run_prepj(3);
  EXPECT_EQ(ls0001.MATRIX_ERROR, 1);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(ls0001.F_COUNT, 31);
  EXPECT_NEAR(iter_matrix[2], 1.0 / (1.0 + 0.25), 1e-15);  // component 1 corrected
  EXPECT_EQ(iter_matrix[3], 1.0);  // the failing one was reset before its test
  for (int k = 2; k < kN; ++k) {
    EXPECT_EQ(bits(iter_matrix[2 + k]), bits(diag[k] * g_calls[0].y[k])) << k;  // later ones keep f
  }
}

TEST(Solsy, DiagonalRescaleWithZeroDivisor) {
  ls0001 = Ls0001{};
  ls0001.N = 3;
  ls0001.ITER_TYPE = 3;
  ls0001.H = 1.0;
  ls0001.L0 = 2.0;
  double iter_matrix[5] = {0.0, 1.0, 4.0, 2.0, 8.0};  // stored for H*L0 = 1; now 2: ratio 2
  int imatrix[1] = {0};
  double x[3] = {1.0, 1.0, 1.0};
  solsy(iter_matrix, imatrix, x, nullptr);
  EXPECT_EQ(ls0001.SOLVE_ERROR, 1);
  EXPECT_EQ(iter_matrix[1], 2.0);
  EXPECT_EQ(iter_matrix[2], -2.0);  // 1 - (1 - 1/4)*2 = -1/2, already updated
  EXPECT_EQ(iter_matrix[3], 2.0);   // 1 - (1 - 1/2)*2 = 0: left as it was
  EXPECT_EQ(iter_matrix[4], 8.0);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[2], 1.0);

  ls0001.SOLVE_ERROR = 1;
  solsy(iter_matrix, imatrix, x, nullptr);  // same H*L0 now: only the products
  EXPECT_EQ(ls0001.SOLVE_ERROR, 0);
  EXPECT_EQ(x[0], -2.0);
  EXPECT_EQ(x[1], 2.0);
  EXPECT_EQ(x[2], 8.0);
}

}  // namespace
