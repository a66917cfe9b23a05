// The integrator's message catalogue: every text the solver writes, blank-padded to whole
// words of 4 characters so that the message writer may read every word it counts, with the
// message's number and level.
#pragma once

namespace lsmsg {

// Every length below is at most this, and 60 is a multiple of 4, so rounding a length up to a
// whole word never reads past chars.
inline constexpr int TEXT_CHARS = 60;  // the most characters the writer takes from a text

// Holds one line as a fixed block of characters with no terminating null; the writer is told the
// length instead.
struct SolverText {
  // Unused positions hold blanks, so the characters read after length, up to the next word
  // boundary, are spaces.
  char chars[TEXT_CHARS];
  int length;  // the length handed to the writer
  int number;  // never printed; kept for the writer's interface
  int level;   // 2 ends the run after the line
};

// Being consteval, any throw below rejects the entry at compile time. K counts the literal's null,
// so K - 1 is its visible length. For example, MSG_1_1 has 29 visible characters and length 30, so
// it passes all three tests; the writer then reads 32 characters, the last three of them blanks.
template <int K>
consteval SolverText solver_text(int number, const char (&s)[K], int length, int level = 1) {
  // The writer reads min(length, TEXT_CHARS) characters rounded up to a whole word.
  if (K - 1 > TEXT_CHARS || length < K - 1 || length > TEXT_CHARS)
    throw "text does not fit its length";
  // Value-initialised, so every member already holds a value before the fields are set.
  SolverText t{};
  // Copies the visible characters and pads every remaining position up to TEXT_CHARS with blanks;
  // the literal's null is never copied.
  for (int i = 0; i < TEXT_CHARS; ++i) t.chars[i] = i < K - 1 ? s[i] : ' ';
  t.length = length;
  t.number = number;
  t.level = level;
  return t;
}

// MSG_<number>_<line>: the lines of one message, in the order they are written.
inline constexpr SolverText MSG_1_1 = solver_text(1, "LSODE--  ISTATE (=I1) ILLEGAL", 30);
// A length may exceed the text: here there are 28 visible characters with length 30, and the
// excess reads as blanks.
inline constexpr SolverText MSG_2_1 = solver_text(2, "LSODE--  ITASK (=I1) ILLEGAL", 30);
inline constexpr SolverText MSG_3_1 =
    solver_text(3, "LSODE--  ISTATE .GT. 1 BUT LSODE NOT INITIALIZED", 50);
inline constexpr SolverText MSG_4_1 = solver_text(4, "LSODE--  NEQ (=I1) .LT. 1", 30);
inline constexpr SolverText MSG_5_1 =
    solver_text(5, "LSODE--  ISTATE = 3 AND NEQ INCREASED (I1 TO I2)", 50);
inline constexpr SolverText MSG_6_1 = solver_text(6, "LSODE--  ITOL (=I1) ILLEGAL", 30);
inline constexpr SolverText MSG_7_1 = solver_text(7, "LSODE--  IOPT (=I1) ILLEGAL", 30);
inline constexpr SolverText MSG_8_1 = solver_text(8, "LSODE--  MF (=I1) ILLEGAL", 30);
inline constexpr SolverText MSG_9_1 =
    solver_text(9, "LSODE--  ML (=I1) ILLEGAL.. .LT.0 OR .GE.NEQ (=I2)", 50);
inline constexpr SolverText MSG_10_1 =
    solver_text(10, "LSODE--  MU (=I1) ILLEGAL.. .LT.0 OR .GE.NEQ (=I2)", 50);
inline constexpr SolverText MSG_11_1 = solver_text(11, "LSODE--  MAXORD (=I1) .LT. 0", 30);
inline constexpr SolverText MSG_12_1 = solver_text(12, "LSODE--  MXSTEP (=I1) .LT. 0", 30);
inline constexpr SolverText MSG_13_1 = solver_text(13, "LSODE--  MXHNIL (=I1) .LT. 0", 30);
inline constexpr SolverText MSG_14_1 = solver_text(14, "LSODE--  TOUT (=R1) BEHIND T (=R2)", 40);
// Second line of message 14; each line of a message is its own entry with the same number, and say
// writes one line at a time.
inline constexpr SolverText MSG_14_2 =
    solver_text(14, "      INTEGRATION DIRECTION IS GIVEN BY H0 (=R1)", 50);
inline constexpr SolverText MSG_15_1 = solver_text(15, "LSODE--  HMAX (=R1) .LT. 0.0", 30);
inline constexpr SolverText MSG_16_1 = solver_text(16, "LSODE--  HMIN (=R1) .LT. 0.0", 30);
// Length 60 is the most the checks allow, so the writer reads exactly TEXT_CHARS characters with
// no rounding beyond the array.
inline constexpr SolverText MSG_17_1 =
    solver_text(17, "LSODE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)", 60);
inline constexpr SolverText MSG_18_1 =
    solver_text(18, "LSODE--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)", 60);
inline constexpr SolverText MSG_19_1 = solver_text(19, "LSODE--  RTOL(I1) IS R1 .LT. 0.0", 40);
inline constexpr SolverText MSG_20_1 = solver_text(20, "LSODE--  ATOL(I1) IS R1 .LT. 0.0", 40);
inline constexpr SolverText MSG_21_1 = solver_text(21, "LSODE--  EWT(I1) IS R1 .LE. 0.0", 40);
inline constexpr SolverText MSG_22_1 =
    solver_text(22, "LSODE--  TOUT (=R1) TOO CLOSE TO T(=R2) TO START INTEGRATION", 60);
inline constexpr SolverText MSG_23_1 =
    solver_text(23, "LSODE--  ITASK = I1 AND TOUT (=R1) BEHIND TCUR - HU (= R2)", 60);
inline constexpr SolverText MSG_24_1 =
    solver_text(24, "LSODE--  ITASK = 4 OR 5 AND TCRIT (=R1) BEHIND TCUR (=R2)", 60);
inline constexpr SolverText MSG_25_1 =
    solver_text(25, "LSODE--  ITASK = 4 OR 5 AND TCRIT (=R1) BEHIND TOUT (=R2)", 60);
inline constexpr SolverText MSG_26_1 =
    solver_text(26, "LSODE--  AT START OF PROBLEM, TOO MUCH ACCURACY", 50);
inline constexpr SolverText MSG_26_2 =
    solver_text(26, "      REQUESTED FOR PRECISION OF MACHINE..  SEE TOLSF (=R1)", 60);
inline constexpr SolverText MSG_27_1 =
    solver_text(27, "LSODE--  TROUBLE FROM INTDY. ITASK = I1, TOUT = R1", 50);
inline constexpr SolverText MSG_51_1 = solver_text(51, "INTDY--  K (=I1) ILLEGAL", 30);
inline constexpr SolverText MSG_52_1 = solver_text(52, "INTDY--  T (=R1) ILLEGAL", 30);
inline constexpr SolverText MSG_52_2 =
    solver_text(52, "      T NOT IN INTERVAL TCUR - HU (= R1) TO TCUR (=R2)", 60);
inline constexpr SolverText MSG_101_1 =
    solver_text(101, "LSODE--  WARNING..INTERNAL T (=R1) AND H (=R2) ARE", 50);
inline constexpr SolverText MSG_101_2 =
    solver_text(101, "      SUCH THAT IN THE MACHINE, T + H = T ON THE NEXT STEP", 60);
inline constexpr SolverText MSG_101_3 =
    solver_text(101, "      (H = STEP SIZE). SOLVER WILL CONTINUE ANYWAY", 50);
inline constexpr SolverText MSG_102_1 =
    solver_text(102, "LSODE--  ABOVE WARNING HAS BEEN ISSUED I1 TIMES.", 50);
inline constexpr SolverText MSG_102_2 =
    solver_text(102, "      IT WILL NOT BE ISSUED AGAIN FOR THIS PROBLEM", 50);
inline constexpr SolverText MSG_201_1 =
    solver_text(201, "LSODE--  AT CURRENT T (=R1), MXSTEP (=I1) STEPS", 50);
inline constexpr SolverText MSG_201_2 =
    solver_text(201, "      TAKEN ON THIS CALL BEFORE REACHING TOUT", 50);
inline constexpr SolverText MSG_202_1 =
    solver_text(202, "LSODE--  AT T (=R1), EWT(I1) HAS BECOME R2 .LE. 0.", 50);
inline constexpr SolverText MSG_203_1 =
    solver_text(203, "LSODE--  AT T (=R1), TOO MUCH ACCURACY REQUESTED", 50);
inline constexpr SolverText MSG_203_2 =
    solver_text(203, "      FOR PRECISION OF MACHINE..  SEE TOLSF (=R2)", 50);
inline constexpr SolverText MSG_204_1 =
    solver_text(204, "LSODE--  AT T(=R1) AND STEP SIZE H(=R2), THE ERROR", 50);
inline constexpr SolverText MSG_204_2 =
    solver_text(204, "      TEST FAILED REPEATEDLY OR WITH ABS(H) = HMIN", 50);
inline constexpr SolverText MSG_205_1 =
    solver_text(205, "LSODE--  AT T (=R1) AND STEP SIZE H (=R2), THE", 50);
inline constexpr SolverText MSG_205_2 =
    solver_text(205, "      CORRECTOR CONVERGENCE FAILED REPEATEDLY", 50);
// 27 visible characters with length 30, so the writer reads 32, the last five of them blanks.
inline constexpr SolverText MSG_205_3 = solver_text(205, "      OR WITH ABS(H) = HMIN", 30);
inline constexpr SolverText MSG_301_1 =
    solver_text(301, "LSODE--  REPEATED CALLS WITH ISTATE = 1 AND TOUT = T (=R1)", 60);
inline constexpr SolverText MSG_302_1 =
    solver_text(302, "LSODE--  REPEATED OCCURRENCES OF ILLEGAL INPUT", 50);
// The only entry with level 2, so writing this line ends the run.
inline constexpr SolverText MSG_303_1 =
    solver_text(303, "LSODE--  RUN ABORTED.. APPARENT INFINITE LOOP", 50, 2);

// The values a line carries: none, one or two integers and none, one or two reals.
struct Ints {
  // How many of the following fields are in use; a default Ints carries none, and unused fields
  // stay zero.
  int count = 0;
  int i1 = 0;
  int i2 = 0;
};
// Same scheme as Ints, for the reals handed to the writer.
struct Reals {
  int count = 0;
  double r1 = 0.0;
  double r2 = 0.0;
};
// Builders that set count from the number of arguments, so count matches the values given.
constexpr Ints ints(int i1) { return {1, i1, 0}; }
constexpr Ints ints(int i1, int i2) { return {2, i1, i2}; }
constexpr Reals reals(double r1) { return {1, r1, 0.0}; }
constexpr Reals reals(double r1, double r2) { return {2, r1, r2}; }

// Writes one line of a message with the values it carries.
void say(const SolverText& text, Ints ivals = {}, Reals rvals = {});
// Lets a line that carries only reals skip the empty Ints, as in say(MSG_52_1, reals(t)).
inline void say(const SolverText& text, Reals rvals) { say(text, Ints{}, rvals); }

}  // namespace lsmsg
