// The integrator's message catalogue: every text the solver writes, blank-padded to whole
// words of 4 characters so that the message writer may read every word it counts.
#pragma once

namespace lsmsg {

struct SolverText {
  char chars[60];
  int length;  // the length handed to the writer
};

template <int K>
consteval SolverText solver_text(const char (&s)[K], int length) {
  // The writer reads min(length, 60) characters rounded up to a whole word.
  if (K - 1 > 60 || length < K - 1 || length > 60) throw "text does not fit its length";
  SolverText t{};
  for (int i = 0; i < 60; ++i) t.chars[i] = i < K - 1 ? s[i] : ' ';
  t.length = length;
  return t;
}

// MSG_<number>_<line>: the lines of one message, in the order they are written.
inline constexpr SolverText MSG_1_1 = solver_text("LSODE--  ISTATE (=I1) ILLEGAL", 30);
inline constexpr SolverText MSG_2_1 = solver_text("LSODE--  ITASK (=I1) ILLEGAL", 30);
inline constexpr SolverText MSG_3_1 = solver_text("LSODE--  ISTATE .GT. 1 BUT LSODE NOT INITIALIZED", 50);
inline constexpr SolverText MSG_4_1 = solver_text("LSODE--  NEQ (=I1) .LT. 1", 30);
inline constexpr SolverText MSG_5_1 = solver_text("LSODE--  ISTATE = 3 AND NEQ INCREASED (I1 TO I2)", 50);
inline constexpr SolverText MSG_6_1 = solver_text("LSODE--  ITOL (=I1) ILLEGAL", 30);
inline constexpr SolverText MSG_7_1 = solver_text("LSODE--  IOPT (=I1) ILLEGAL", 30);
inline constexpr SolverText MSG_8_1 = solver_text("LSODE--  MF (=I1) ILLEGAL", 30);
inline constexpr SolverText MSG_9_1 = solver_text("LSODE--  ML (=I1) ILLEGAL.. .LT.0 OR .GE.NEQ (=I2)", 50);
inline constexpr SolverText MSG_10_1 = solver_text("LSODE--  MU (=I1) ILLEGAL.. .LT.0 OR .GE.NEQ (=I2)", 50);
inline constexpr SolverText MSG_11_1 = solver_text("LSODE--  MAXORD (=I1) .LT. 0", 30);
inline constexpr SolverText MSG_12_1 = solver_text("LSODE--  MXSTEP (=I1) .LT. 0", 30);
inline constexpr SolverText MSG_13_1 = solver_text("LSODE--  MXHNIL (=I1) .LT. 0", 30);
inline constexpr SolverText MSG_14_1 = solver_text("LSODE--  TOUT (=R1) BEHIND T (=R2)", 40);
inline constexpr SolverText MSG_14_2 = solver_text("      INTEGRATION DIRECTION IS GIVEN BY H0 (=R1)", 50);
inline constexpr SolverText MSG_15_1 = solver_text("LSODE--  HMAX (=R1) .LT. 0.0", 30);
inline constexpr SolverText MSG_16_1 = solver_text("LSODE--  HMIN (=R1) .LT. 0.0", 30);
inline constexpr SolverText MSG_17_1 = solver_text("LSODE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)", 60);
inline constexpr SolverText MSG_18_1 = solver_text("LSODE--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)", 60);
inline constexpr SolverText MSG_19_1 = solver_text("LSODE--  RTOL(I1) IS R1 .LT. 0.0", 40);
inline constexpr SolverText MSG_20_1 = solver_text("LSODE--  ATOL(I1) IS R1 .LT. 0.0", 40);
inline constexpr SolverText MSG_21_1 = solver_text("LSODE--  EWT(I1) IS R1 .LE. 0.0", 40);
inline constexpr SolverText MSG_22_1 = solver_text("LSODE--  TOUT (=R1) TOO CLOSE TO T(=R2) TO START INTEGRATION", 60);
inline constexpr SolverText MSG_23_1 = solver_text("LSODE--  ITASK = I1 AND TOUT (=R1) BEHIND TCUR - HU (= R2)", 60);
inline constexpr SolverText MSG_24_1 = solver_text("LSODE--  ITASK = 4 OR 5 AND TCRIT (=R1) BEHIND TCUR (=R2)", 60);
inline constexpr SolverText MSG_25_1 = solver_text("LSODE--  ITASK = 4 OR 5 AND TCRIT (=R1) BEHIND TOUT (=R2)", 60);
inline constexpr SolverText MSG_26_1 = solver_text("LSODE--  AT START OF PROBLEM, TOO MUCH ACCURACY", 50);
inline constexpr SolverText MSG_26_2 = solver_text("      REQUESTED FOR PRECISION OF MACHINE..  SEE TOLSF (=R1)", 60);
inline constexpr SolverText MSG_27_1 = solver_text("LSODE--  TROUBLE FROM INTDY. ITASK = I1, TOUT = R1", 50);
inline constexpr SolverText MSG_51_1 = solver_text("INTDY--  K (=I1) ILLEGAL", 30);
inline constexpr SolverText MSG_52_1 = solver_text("INTDY--  T (=R1) ILLEGAL", 30);
inline constexpr SolverText MSG_52_2 = solver_text("      T NOT IN INTERVAL TCUR - HU (= R1) TO TCUR (=R2)", 60);
inline constexpr SolverText MSG_101_1 = solver_text("LSODE--  WARNING..INTERNAL T (=R1) AND H (=R2) ARE", 50);
inline constexpr SolverText MSG_101_2 = solver_text("      SUCH THAT IN THE MACHINE, T + H = T ON THE NEXT STEP", 60);
inline constexpr SolverText MSG_101_3 = solver_text("      (H = STEP SIZE). SOLVER WILL CONTINUE ANYWAY", 50);
inline constexpr SolverText MSG_102_1 = solver_text("LSODE--  ABOVE WARNING HAS BEEN ISSUED I1 TIMES.", 50);
inline constexpr SolverText MSG_102_2 = solver_text("      IT WILL NOT BE ISSUED AGAIN FOR THIS PROBLEM", 50);
inline constexpr SolverText MSG_201_1 = solver_text("LSODE--  AT CURRENT T (=R1), MXSTEP (=I1) STEPS", 50);
inline constexpr SolverText MSG_201_2 = solver_text("      TAKEN ON THIS CALL BEFORE REACHING TOUT", 50);
inline constexpr SolverText MSG_202_1 = solver_text("LSODE--  AT T (=R1), EWT(I1) HAS BECOME R2 .LE. 0.", 50);
inline constexpr SolverText MSG_203_1 = solver_text("LSODE--  AT T (=R1), TOO MUCH ACCURACY REQUESTED", 50);
inline constexpr SolverText MSG_203_2 = solver_text("      FOR PRECISION OF MACHINE..  SEE TOLSF (=R2)", 50);
inline constexpr SolverText MSG_204_1 = solver_text("LSODE--  AT T(=R1) AND STEP SIZE H(=R2), THE ERROR", 50);
inline constexpr SolverText MSG_204_2 = solver_text("      TEST FAILED REPEATEDLY OR WITH ABS(H) = HMIN", 50);
inline constexpr SolverText MSG_205_1 = solver_text("LSODE--  AT T (=R1) AND STEP SIZE H (=R2), THE", 50);
inline constexpr SolverText MSG_205_2 = solver_text("      CORRECTOR CONVERGENCE FAILED REPEATEDLY", 50);
inline constexpr SolverText MSG_205_3 = solver_text("      OR WITH ABS(H) = HMIN", 30);
inline constexpr SolverText MSG_301_1 = solver_text("LSODE--  REPEATED CALLS WITH ISTATE = 1 AND TOUT = T (=R1)", 60);
inline constexpr SolverText MSG_302_1 = solver_text("LSODE--  REPEATED OCCURRENCES OF ILLEGAL INPUT", 50);
inline constexpr SolverText MSG_303_1 = solver_text("LSODE--  RUN ABORTED.. APPARENT INFINITE LOOP", 50);

// Writes one line of a message at level 1 (or 2), with 0-2 integers and 0-2 reals.
void say(const SolverText& text, int number, int nint = 0, int i1 = 0, int i2 = 0, int nreal = 0, double r1 = 0.0,
         double r2 = 0.0, int level = 1);

}  // namespace lsmsg
