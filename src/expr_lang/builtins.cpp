// The built-in functions: names, the per-argument-count procedure tables, the alias table and the
// random generator they share.
#include "expr_lang/builtins.h"

#include <atomic>
#include <chrono>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace expr_lang {

namespace {

using F = Function;

// Indexed by the numeric value of Function, and function_from_name casts an index straight back,
// so the order here must match the enumeration. Swapping two entries would make one name run the
// other's procedure.
constexpr std::string_view NAMES[FUNCTION_COUNT] = {
    "_invalid", "rand",  "norm_rand", "normal",      "gaussian", "pass",       "abs",   "sqrt",
    "cbrt",     "sin",   "cos",       "tan",         "asin",     "acos",       "atan",  "sinh",
    "cosh",     "tanh",  "floor",     "ceil",        "round",    "trunc",      "ln",    "log",
    "loge",     "log2",  "log10",     "exp",         "exp2",     "exp10",      "sign",  "saturate",
    "step",     "inversesqrt",        "invsqrt",     "isqrt",    "min",        "max",   "pow",
    "atan2",    "rand_range",         "norm_rand_args",          "clamp",      "lerp",  "mix",
    "min3",     "max3",
};

// ---- Procedures ----------------------------------------------------------------------------------

constexpr f64 LN_2 = 0.6931471805599453;
constexpr f64 LN_10 = 2.302585092994046;

// Comparisons with NaN are false, so the second argument wins: min2(NaN, 1) is 1 but min2(1, NaN)
// is NaN. max2 behaves the same way, and the three-argument forms inherit it.
f64 min2(f64 a, f64 b) { return a < b ? a : b; }
f64 max2(f64 a, f64 b) { return a > b ? a : b; }

f64 rand_range(f64 a, f64 b) {
    f64 r = a + random_unit() * (b - a);
    // Rounding in the line above can land exactly on b, which the half-open range excludes; for a
    // positive b this steps just below it. With reversed bounds such as (5, 2), r is never below
    // 2, so the result is always 5.
    if (!(r < b)) r = max2(a, b * (1.0 - 0x1p-52));
    return r;
}

using Proc0 = f64 (*)();
using Proc1 = f64 (*)(f64);
using Proc2 = f64 (*)(f64, f64);
using Proc3 = f64 (*)(f64, f64, f64);

// One row per argument count, indexed by function. A null entry means the function cannot be
// called with that many arguments, which has_procedure tests before call_procedure uses the
// pointer.
struct Tables {
    Proc0 p0[FUNCTION_COUNT] = {};
    Proc1 p1[FUNCTION_COUNT] = {};
    Proc2 p2[FUNCTION_COUNT] = {};
    Proc3 p3[FUNCTION_COUNT] = {};
    F alias[MAX_CALL_ARGUMENTS][FUNCTION_COUNT] = {};  // _invalid: no alias
};

constexpr int idx(F f) { return static_cast<int>(f); }

// Filled at compile time, so the tables are complete before any evaluation can run.
constexpr Tables make_tables() {
    Tables t;
    t.p0[idx(F::rand)] = [] { return random_unit(); };
    t.p0[idx(F::norm_rand)] = [] { return random_normal(); };

    t.p1[idx(F::pass)] = [](f64 x) { return x; };
    t.p1[idx(F::abs)] = [](f64 x) { return !(x < 0) ? x : -x; };
    // Procedures report no domain errors. sqrt(-1) yields NaN, and evaluate_expression rejects the
    // expression only if its final value is not finite.
    t.p1[idx(F::sqrt)] = [](f64 x) { return std::sqrt(x); };
    t.p1[idx(F::cbrt)] = [](f64 x) { return std::pow(x, 0.3333333333333333); };
    t.p1[idx(F::sin)] = [](f64 x) { return std::sin(x); };
    t.p1[idx(F::cos)] = [](f64 x) { return std::cos(x); };
    t.p1[idx(F::tan)] = [](f64 x) { return std::sin(x) / std::cos(x); };
    t.p1[idx(F::asin)] = [](f64 x) { return std::asin(x); };
    t.p1[idx(F::acos)] = [](f64 x) { return std::acos(x); };
    t.p1[idx(F::atan)] = [](f64 x) { return std::atan2(x, 1.0); };
    t.p1[idx(F::sinh)] = [](f64 x) { return std::sinh(x); };
    t.p1[idx(F::cosh)] = [](f64 x) { return std::cosh(x); };
    t.p1[idx(F::tanh)] = [](f64 x) { return std::tanh(x); };
    t.p1[idx(F::floor)] = [](f64 x) { return std::floor(x); };
    t.p1[idx(F::ceil)] = [](f64 x) { return std::ceil(x); };
    t.p1[idx(F::round)] = [](f64 x) { return std::round(x); };  // halves away from zero
    t.p1[idx(F::trunc)] = [](f64 x) { return std::trunc(x); };
    t.p1[idx(F::ln)] = [](f64 x) { return std::log(x); };
    t.p1[idx(F::log)] = [](f64 x) { return std::log(x); };
    t.p1[idx(F::loge)] = [](f64 x) { return std::log(x); };
    t.p1[idx(F::log2)] = [](f64 x) { return std::log(x) / LN_2; };
    t.p1[idx(F::log10)] = [](f64 x) { return std::log(x) / LN_10; };
    t.p1[idx(F::exp)] = [](f64 x) { return std::exp(x); };
    t.p1[idx(F::exp2)] = [](f64 x) { return std::pow(2.0, x); };
    t.p1[idx(F::exp10)] = [](f64 x) { return std::pow(10.0, x); };
    t.p1[idx(F::sign)] = [](f64 x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; };
    // NaN fails the first comparison and becomes 0, so the result always lies in [0, 1].
    t.p1[idx(F::saturate)] = [](f64 x) {
        f64 r = x > 0 ? x : 0.0;
        return r < 1 ? r : 1.0;
    };
    t.p1[idx(F::inversesqrt)] = [](f64 x) { return std::pow(x, -0.5); };

    // The edge itself counts as reached: step(2, 2) is 1 and step(2, 1.9) is 0.
    t.p2[idx(F::step)] = [](f64 edge, f64 x) { return x < edge ? 0.0 : 1.0; };
    t.p2[idx(F::min)] = min2;
    t.p2[idx(F::max)] = max2;
    t.p2[idx(F::pow)] = [](f64 a, f64 b) { return std::pow(a, b); };
    t.p2[idx(F::atan2)] = [](f64 y, f64 x) { return std::atan2(y, x); };
    t.p2[idx(F::rand_range)] = rand_range;
    t.p2[idx(F::norm_rand_args)] = [](f64 mean, f64 deviation) { return mean + deviation * random_normal(); };

    // The lower bound b is applied first and the upper bound c last, so c wins when the bounds
    // cross: clamp(5, 4, 3) is 3.
    t.p3[idx(F::clamp)] = [](f64 a, f64 b, f64 c) {
        f64 m = a > b ? a : b;
        return m < c ? m : c;
    };
    t.p3[idx(F::lerp)] = [](f64 a, f64 b, f64 c) { return a * c + b * (1.0 - c); };
    t.p3[idx(F::min3)] = [](f64 a, f64 b, f64 c) { return min2(min2(a, b), c); };
    t.p3[idx(F::max3)] = [](f64 a, f64 b, f64 c) { return max2(max2(a, b), c); };

    // The first index is the argument count, so one name can lead to different procedures:
    // normal() draws a standard normal, normal(10, 2) one with mean 10 and deviation 2. Each
    // target must have a procedure for that same count, because aliases are not followed a second
    // time.
    t.alias[0][idx(F::normal)] = F::norm_rand;
    t.alias[0][idx(F::gaussian)] = F::norm_rand;
    t.alias[1][idx(F::invsqrt)] = F::inversesqrt;
    t.alias[1][idx(F::isqrt)] = F::inversesqrt;
    // The minimum or maximum of a single value is the value itself, so min(4) is 4.
    t.alias[1][idx(F::min)] = F::pass;
    t.alias[1][idx(F::max)] = F::pass;
    t.alias[2][idx(F::rand)] = F::rand_range;
    t.alias[2][idx(F::norm_rand)] = F::norm_rand_args;
    t.alias[2][idx(F::normal)] = F::norm_rand_args;
    t.alias[2][idx(F::gaussian)] = F::norm_rand_args;
    t.alias[2][idx(F::atan)] = F::atan2;
    t.alias[3][idx(F::min)] = F::min3;
    t.alias[3][idx(F::max)] = F::max3;
    t.alias[3][idx(F::mix)] = F::lerp;
    return t;
}

constexpr Tables TABLES = make_tables();

// Index 0 is _invalid and has no procedure, so it is excluded along with values outside the
// tables.
bool in_range(F f) { return idx(f) > 0 && idx(f) < FUNCTION_COUNT; }

// ---- Random generator ----------------------------------------------------------------------------

u64 cycle_counter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<u64>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// A split-mix generator whose whole state is one counter advanced atomically: every draw owns a
// distinct counter value, so threads may draw at the same time without a lock and without ever
// sharing a result.
std::atomic<u64>& random_state() {
    // Seeded once, on the first draw, from a running counter, so sequences are not repeatable
    // between runs. The language makes this initialisation happen once even when several threads
    // draw first.
    static std::atomic<u64> state{cycle_counter()};
    return state;
}

// The step is odd, so the counter passes through all 2^64 values before one repeats.
constexpr u64 GOLDEN_GAMMA = 0x9e3779b97f4a7c15ull;

}  // namespace

std::string_view function_name(Function f) {
    int i = idx(f);
    return i >= 0 && i < FUNCTION_COUNT ? NAMES[i] : NAMES[0];
}

// The match is exact and case-sensitive. The parser asks here before trying its constants and the
// resolver, so a new built-in name hides a resolver variable of the same name.
Function function_from_name(std::string_view name) {
    for (int i = 1; i < FUNCTION_COUNT; ++i) {
        if (NAMES[i] == name) return static_cast<Function>(i);
    }
    return Function::_invalid;
}

Function alias_for(int count, Function f) {
    // A call may carry eight arguments while the table has rows for 0 to 7, so a count of 8 must
    // return before the lookup.
    if (count < 0 || count >= MAX_CALL_ARGUMENTS || !in_range(f)) return f;
    Function a = TABLES.alias[count][idx(f)];
    return a == F::_invalid ? f : a;
}

bool has_procedure(int count, Function f) {
    if (!in_range(f)) return false;
    switch (count) {
    case 0: return TABLES.p0[idx(f)] != nullptr;
    case 1: return TABLES.p1[idx(f)] != nullptr;
    case 2: return TABLES.p2[idx(f)] != nullptr;
    case 3: return TABLES.p3[idx(f)] != nullptr;
    default: return false;
    }
}

// Nothing is checked here: a missing procedure would be a call through a null pointer, and args
// must hold at least count numbers.
f64 call_procedure(Function f, int count, const f64* args) {
    switch (count) {
    case 0: return TABLES.p0[idx(f)]();
    case 1: return TABLES.p1[idx(f)](args[0]);
    case 2: return TABLES.p2[idx(f)](args[0], args[1]);
    case 3: return TABLES.p3[idx(f)](args[0], args[1], args[2]);
    default: return std::nan("");
    }
}

u64 random_u64() {
    // fetch_add returns the old counter, so the step is added again to get the value this draw
    // owns. Relaxed order is enough because no other data is published through the counter.
    u64 z = random_state().fetch_add(GOLDEN_GAMMA, std::memory_order_relaxed) + GOLDEN_GAMMA;
    // Each xor-shift and each multiplication by an odd constant is reversible, so distinct counter
    // values give distinct results.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// 53 bits fit a double exactly, so nothing rounds up to 1: the largest result is 1 - 2^-53.
f64 random_unit() { return static_cast<f64>(random_u64() & ((1ull << 53) - 1)) * 0x1p-53; }

f64 random_normal() {
    // Box-Muller; 1 - u keeps the logarithm's argument in (0, 1].
    f64 u1 = 1.0 - random_unit();
    // A second draw supplies the angle, so each normal value advances the generator twice.
    f64 u2 = random_unit();
    // The smallest u1 is 2^-53, which limits results to a magnitude of about 8.57.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

}  // namespace expr_lang
