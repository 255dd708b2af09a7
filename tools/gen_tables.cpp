// Writes hash/tables.h, the constant tables of the hash engine.
//
// The tables were generated once by this program and then frozen: they define
// every digest the engine will ever produce. The program stays so that anyone
// can rebuild the file byte for byte and see that nothing in it is hidden:
//
//   gen_tables hash/tables.h
//
// How each table is made:
//   INITIAL_LANES  the first 384 fraction bits of pi, computed here with
//                  Machin's formula  pi = 16 atan(1/5) - 4 atan(1/239)
//                  in fixed point (480 fraction bits; the 96 guard bits
//                  absorb the truncation error of every term).
//   PICK_TABLE     the 265 permutations of 0..5 without a fixed point, in
//                  lexicographic order, shuffled; the first 256 are taken.
//   OUTPUT_ORDER   0..47, shuffled.
//   ADDEND_TABLE,  257 rows of 384 bits each, any two at least 182 bits
//   MASK_TABLE     apart. Random rows would be ~150 apart at worst, so each
//                  table starts from a code whose rows are exactly 192 apart:
//                  the Paley Hadamard matrix of order 384 (q = 383 = 3 mod 4),
//                  its 384 rows and their 384 complements. 257 of those 768
//                  words are drawn, then a random permutation of the 384 bit
//                  positions and a random XOR mask are applied (neither
//                  changes any distance). Last, a long random walk of single
//                  bit flips randomises the rows: a flip is kept only when
//                  every distance from the flipped row stays at 182 or more.
//                  Since proposals are uniform and symmetric, the walk moves
//                  towards a uniform choice among the tables that meet the
//                  bound, wiping out the structure of the starting code.
//
// Randomness: xoshiro256** seeded by SplitMix64 from the 64-bit FNV-1a hash of
// SEED_TEXT below; every draw is unbiased (rejection sampling). Everything is
// deterministic, and the result is verified before it is written: the pi
// words against their first known word, the permutation properties, and the
// distance bound recomputed from scratch.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* SEED_TEXT = "Quenvar tables: 384 bits, byte by byte";
constexpr int WORDS = 6;
constexpr int ROW_BITS = 64 * WORDS;
constexpr int TABLE_ROWS = 257;
constexpr int MIN_ROW_DISTANCE = 182;
constexpr long long WALK_PROPOSALS = 1'000'000'000;

using Row = std::array<std::uint64_t, WORDS>;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "gen_tables: %s\n", what);
    std::exit(1);
}

// ---- randomness ----------------------------------------------------------

std::uint64_t fnv1a64(const char* text)
{
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (; *text; ++text) {
        h ^= static_cast<unsigned char>(*text);
        h *= 0x100000001B3ull;
    }
    return h;
}

class Random {
public:
    explicit Random(std::uint64_t seed)
    {
        for (auto& word : s) {
            seed += 0x9E3779B97F4A7C15ull;        // SplitMix64
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t next()                            // xoshiro256**
    {
        const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }

    // Uniform in 0..bound-1, without modulo bias.
    std::uint64_t below(std::uint64_t bound)
    {
        const std::uint64_t limit = -bound % bound;   // 2^64 mod bound
        for (;;) {
            const std::uint64_t x = next();
            if (x >= limit)
                return x % bound;
        }
    }

    template <typename T> void shuffle(std::vector<T>& items)
    {
        for (std::size_t i = items.size(); i > 1; --i)
            std::swap(items[i - 1], items[below(i)]);
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s[4];
};

// ---- pi --------------------------------------------------------------------

// Fixed point: limb 0 is the integer part, limbs 1.. the fraction, 32 bits
// each, most significant first.
using Fixed = std::vector<std::uint32_t>;
constexpr int FIXED_LIMBS = 1 + 15;

void divide(Fixed& x, std::uint32_t divisor)
{
    std::uint64_t rest = 0;
    for (auto& limb : x) {
        const std::uint64_t cur = (rest << 32) | limb;
        limb = static_cast<std::uint32_t>(cur / divisor);
        rest = cur % divisor;
    }
}

void add(Fixed& x, const Fixed& y)
{
    std::uint64_t carry = 0;
    for (int i = FIXED_LIMBS - 1; i >= 0; --i) {
        const std::uint64_t sum = std::uint64_t{x[i]} + y[i] + carry;
        x[i] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
    }
}

void subtract(Fixed& x, const Fixed& y)
{
    std::int64_t borrow = 0;
    for (int i = FIXED_LIMBS - 1; i >= 0; --i) {
        std::int64_t diff = std::int64_t{x[i]} - y[i] - borrow;
        borrow = diff < 0;
        x[i] = static_cast<std::uint32_t>(diff + (borrow << 32));
    }
}

void multiply(Fixed& x, std::uint32_t factor)
{
    std::uint64_t carry = 0;
    for (int i = FIXED_LIMBS - 1; i >= 0; --i) {
        const std::uint64_t product = std::uint64_t{x[i]} * factor + carry;
        x[i] = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
}

bool is_zero(const Fixed& x)
{
    return std::all_of(x.begin(), x.end(), [](std::uint32_t limb) { return limb == 0; });
}

// atan(1/x) = sum over k of (-1)^k / ((2k+1) x^(2k+1))
Fixed arctan_inverse(std::uint32_t x)
{
    Fixed power(FIXED_LIMBS, 0);
    power[0] = 1;
    divide(power, x);
    Fixed sum = power;
    for (std::uint32_t k = 1; !is_zero(power); ++k) {
        divide(power, x);
        divide(power, x);
        Fixed term = power;
        divide(term, 2 * k + 1);
        if (k % 2)
            subtract(sum, term);
        else
            add(sum, term);
    }
    return sum;
}

std::array<std::uint64_t, WORDS> pi_fraction_words()
{
    Fixed pi = arctan_inverse(5);
    multiply(pi, 16);
    Fixed tail = arctan_inverse(239);
    multiply(tail, 4);
    subtract(pi, tail);
    if (pi[0] != 3)
        fail("pi has the wrong integer part");
    std::array<std::uint64_t, WORDS> words{};
    for (int k = 0; k < WORDS; ++k)
        words[k] = (std::uint64_t{pi[1 + 2 * k]} << 32) | pi[2 + 2 * k];
    if (words[0] != 0x243F6A8885A308D3ull)
        fail("pi fraction bits are wrong");
    return words;
}

// ---- permutations ----------------------------------------------------------

std::vector<std::array<std::uint8_t, WORDS>> derangements_of_six()
{
    std::array<std::uint8_t, WORDS> p{0, 1, 2, 3, 4, 5};
    std::vector<std::array<std::uint8_t, WORDS>> all;
    do {
        bool moves_all = true;
        for (int k = 0; k < WORDS; ++k)
            moves_all = moves_all && p[k] != k;
        if (moves_all)
            all.push_back(p);
    } while (std::next_permutation(p.begin(), p.end()));
    if (all.size() != 265)
        fail("wrong number of derangements");
    return all;
}

// ---- spaced rows -----------------------------------------------------------

bool bit(const Row& row, int position) { return (row[position >> 6] >> (position & 63)) & 1; }

void set_bit(Row& row, int position, bool value)
{
    const std::uint64_t mask = std::uint64_t{1} << (position & 63);
    row[position >> 6] = value ? (row[position >> 6] | mask) : (row[position >> 6] & ~mask);
}

int distance(const Row& a, const Row& b)
{
    int d = 0;
    for (int k = 0; k < WORDS; ++k)
        d += __builtin_popcountll(a[k] ^ b[k]);
    return d;
}

bool is_quadratic_residue(int a, int q)
{
    for (int x = 1; x < q; ++x)
        if (x * x % q == a)
            return true;
    return false;
}

// Paley construction I: H = I + S with S = [[0, 1^T], [-1, Q]] and Q the
// Jacobsthal matrix of GF(383). Entry -1 becomes bit 1.
std::vector<Row> paley_hadamard_rows()
{
    constexpr int q = ROW_BITS - 1;
    std::vector<int> chi(q);
    for (int a = 1; a < q; ++a)
        chi[a] = is_quadratic_residue(a, q) ? 1 : -1;

    std::vector<Row> rows(ROW_BITS, Row{});
    for (int i = 0; i < ROW_BITS; ++i)
        for (int j = 0; j < ROW_BITS; ++j) {
            int s;
            if (i == 0)
                s = j == 0 ? 0 : 1;
            else if (j == 0)
                s = -1;
            else
                s = chi[((j - i) % q + q) % q];
            const int h = s + (i == j ? 1 : 0);
            set_bit(rows[i], j, h < 0);
        }
    for (int i = 0; i < ROW_BITS; ++i)
        for (int j = i + 1; j < ROW_BITS; ++j)
            if (distance(rows[i], rows[j]) != ROW_BITS / 2)
                fail("the Paley rows are not orthogonal");
    return rows;
}

struct WalkReport {
    long long accepted = 0;
    int min_distance = 0;
    double mean_moved = 0;    // mean distance of a row from where the walk began
};

// A set of row indices 0..256 as a bit mask.
class RowSet {
public:
    void set(int index, bool value)
    {
        const std::uint64_t m = std::uint64_t{1} << (index & 63);
        words[index >> 6] = value ? (words[index >> 6] | m) : (words[index >> 6] & ~m);
    }

    // Whether this set meets `other`, or its complement when `complement` is set.
    bool intersects(const RowSet& other, bool complement) const
    {
        const std::uint64_t flip = complement ? ~std::uint64_t{0} : 0;
        std::uint64_t any = 0;
        for (int k = 0; k < SET_WORDS; ++k)
            any |= words[k] & (other.words[k] ^ flip);
        return any != 0;
    }

private:
    static constexpr int SET_WORDS = (TABLE_ROWS + 63) / 64;
    std::uint64_t words[SET_WORDS] = {};
};

int min_pair_distance(const std::vector<Row>& rows)
{
    int m = ROW_BITS;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            m = std::min(m, distance(rows[i], rows[j]));
    return m;
}

std::vector<Row> spaced_rows(Random& random, const std::vector<Row>& code, WalkReport& report)
{
    std::vector<Row> words = code;
    for (const Row& row : code) {
        Row complement;
        for (int k = 0; k < WORDS; ++k)
            complement[k] = ~row[k];
        words.push_back(complement);
    }
    random.shuffle(words);
    words.resize(TABLE_ROWS);

    std::vector<int> position(ROW_BITS);
    for (int i = 0; i < ROW_BITS; ++i)
        position[i] = i;
    random.shuffle(position);
    Row mask;
    for (auto& word : mask)
        word = random.next();

    std::vector<Row> rows(TABLE_ROWS, Row{});
    for (int r = 0; r < TABLE_ROWS; ++r)
        for (int c = 0; c < ROW_BITS; ++c)
            set_bit(rows[r], position[c], bit(words[r], c) != bit(mask, c));

    // The walk keeps, for each row, the set of rows exactly at the bound
    // ("tight") and, for each bit position, the set of rows with that bit set,
    // both as bit masks over the 257 rows, so testing a proposal costs a few
    // word operations; the full distance update is needed only for a kept flip.
    std::vector<std::array<int, TABLE_ROWS>> dist(TABLE_ROWS);
    std::vector<RowSet> tight(TABLE_ROWS), column(ROW_BITS);
    for (int i = 0; i < TABLE_ROWS; ++i)
        for (int j = 0; j < TABLE_ROWS; ++j) {
            dist[i][j] = distance(rows[i], rows[j]);
            if (j != i && dist[i][j] == MIN_ROW_DISTANCE)
                tight[i].set(j, true);
        }
    for (int c = 0; c < ROW_BITS; ++c)
        for (int r = 0; r < TABLE_ROWS; ++r)
            column[c].set(r, bit(rows[r], c));
    const std::vector<Row> start = rows;

    for (long long n = 0; n < WALK_PROPOSALS; ++n) {
        const int i = static_cast<int>(random.below(TABLE_ROWS));
        const int b = static_cast<int>(random.below(ROW_BITS));
        const bool old = bit(rows[i], b);
        // Rows whose bit b differs from row i's come one closer by the flip.
        if (tight[i].intersects(column[b], old))
            continue;
        set_bit(rows[i], b, !old);
        column[b].set(i, !old);
        for (int j = 0; j < TABLE_ROWS; ++j) {
            if (j == i)
                continue;
            const int d = dist[i][j] + (bit(rows[j], b) == old ? 1 : -1);
            dist[i][j] = dist[j][i] = d;
            tight[i].set(j, d == MIN_ROW_DISTANCE);
            tight[j].set(i, d == MIN_ROW_DISTANCE);
        }
        ++report.accepted;
    }

    double moved = 0;
    for (int r = 0; r < TABLE_ROWS; ++r)
        moved += distance(rows[r], start[r]);
    report.mean_moved = moved / TABLE_ROWS;
    report.min_distance = min_pair_distance(rows);
    if (report.min_distance < MIN_ROW_DISTANCE)
        fail("a table broke the distance bound");
    return rows;
}

// ---- output ----------------------------------------------------------------

void write_word_rows(std::FILE* out, const char* name, const std::vector<Row>& rows)
{
    std::fprintf(out, "inline constexpr std::uint64_t %s[TABLE_ROWS][6] = {\n", name);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::fprintf(out, "    {");
        for (int k = 0; k < WORDS; ++k)
            std::fprintf(out, "0x%016llX%s", static_cast<unsigned long long>(rows[r][k]),
                         k + 1 < WORDS ? ", " : "");
        std::fprintf(out, "}, // %3zu\n", r);
    }
    std::fprintf(out, "};\n\n");
}

void write_header(std::FILE* out, const std::array<std::uint64_t, WORDS>& lanes,
                  const std::vector<std::array<std::uint8_t, WORDS>>& picks,
                  const std::vector<int>& order, const std::vector<Row>& addend,
                  const std::vector<Row>& mask)
{
    std::fprintf(out,
        "// Constant tables of the hash engine. Generated by tools/gen_tables.cpp\n"
        "// (seed text \"%s\"); do not edit. They are frozen: every digest\n"
        "// depends on them. Rebuild and compare with: gen_tables <file>\n"
        "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\nnamespace quenvar::tables {\n\n",
        SEED_TEXT);

    std::fprintf(out, "// The first 384 fraction bits of pi, most significant first.\n");
    std::fprintf(out, "inline constexpr std::uint64_t INITIAL_LANES[6] = {\n");
    for (int k = 0; k < WORDS; ++k)
        std::fprintf(out, "    0x%016llX,\n", static_cast<unsigned long long>(lanes[k]));
    std::fprintf(out, "};\n\n");

    std::fprintf(out, "// Row r, used at step counter r: entry k names the lane mixed into lane k.\n");
    std::fprintf(out, "inline constexpr std::uint8_t PICK_TABLE[256][6] = {\n");
    for (int r = 0; r < 256; r += 4) {
        std::fprintf(out, "   ");
        for (int c = r; c < r + 4; ++c) {
            const auto& p = picks[c];
            std::fprintf(out, " {%d, %d, %d, %d, %d, %d},", p[0], p[1], p[2], p[3], p[4], p[5]);
        }
        std::fprintf(out, " // %3d\n", r);
    }
    std::fprintf(out, "};\n\n");

    std::fprintf(out, "// Digest byte i is state byte OUTPUT_ORDER[i] (byte e%%8 of lane e/8).\n");
    std::fprintf(out, "inline constexpr std::uint8_t OUTPUT_ORDER[48] = {\n");
    for (int i = 0; i < 48; i += 12) {
        std::fprintf(out, "   ");
        for (int c = i; c < i + 12; ++c)
            std::fprintf(out, " %2d,", order[c]);
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "};\n\n");

    std::fprintf(out,
        "// Rows of ADDEND_TABLE and MASK_TABLE: one for each byte value, and one\n"
        "// for the first finalisation step.\n"
        "inline constexpr std::size_t TABLE_ROWS = %d;\n\n"
        "// Any two rows of ADDEND_TABLE, and any two of MASK_TABLE, differ in at\n"
        "// least this many of their 384 bits.\n"
        "inline constexpr unsigned MIN_ROW_DISTANCE = %d;\n\n",
        TABLE_ROWS, MIN_ROW_DISTANCE);

    std::fprintf(out, "// Row t is used for input byte t; row 256 by the first finalisation step.\n"
                      "// Word k is added to lane k before mixing.\n");
    write_word_rows(out, "ADDEND_TABLE", addend);
    std::fprintf(out, "// Word k is XORed into the mixed value of lane k.\n");
    write_word_rows(out, "MASK_TABLE", mask);
    std::fprintf(out, "} // namespace quenvar::tables\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_tables OUTPUT_FILE\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    Random random(fnv1a64(SEED_TEXT));

    const auto lanes = pi_fraction_words();

    auto picks = derangements_of_six();
    random.shuffle(picks);
    picks.resize(256);

    std::vector<int> order(48);
    for (int i = 0; i < 48; ++i)
        order[i] = i;
    random.shuffle(order);

    const std::vector<Row> code = paley_hadamard_rows();
    WalkReport addend_report, mask_report;
    const std::vector<Row> addend = spaced_rows(random, code, addend_report);
    const std::vector<Row> mask = spaced_rows(random, code, mask_report);

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        fail("cannot open the output file");
    write_header(out, lanes, picks, order, addend, mask);
    if (std::fclose(out) != 0)
        fail("cannot write the output file");

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr,
                 "gen_tables: seed \"%s\"; %lld proposals per table; %.1f s\n"
                 "  ADDEND_TABLE: min distance %d, %lld flips kept, rows moved %.1f bits on average\n"
                 "  MASK_TABLE:   min distance %d, %lld flips kept, rows moved %.1f bits on average\n",
                 SEED_TEXT, WALK_PROPOSALS, seconds, addend_report.min_distance,
                 addend_report.accepted, addend_report.mean_moved, mask_report.min_distance,
                 mask_report.accepted, mask_report.mean_moved);
    return 0;
}
