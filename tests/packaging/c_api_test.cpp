// The C interface must give exactly what the C++ interface gives, turn every
// misuse into a result code, and never write outside the caller's buffer.
// The test links the shared library, so both interfaces are also held to
// what it exports.
#include "c_side.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>
#include <quenvar/list.h>
#include <quenvar/quenvar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using quenvar::Digest;

// Fills byte i with i * 7 + 3 cut to eight bits, so the sequence starts 3, 10, 17. As 7 is odd,
// all 256 byte values occur before the pattern repeats at index 256. Equal lengths give equal
// bytes, which lets a test build the same input twice.
std::vector<std::uint8_t> counting_bytes(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// Supplies the expected value for the C calls. Length 0 is a valid input here, and the vector's
// data() may then be null.
Digest cpp_digest(const std::vector<std::uint8_t>& bytes)
{
    Digest digest;
    quenvar::compute_digest(digest.data(), bytes.data(), bytes.size());
    return digest;
}

// Runs init, update and final over consecutive pieces. With 10 bytes and a piece size of 7, the
// updates get 7 and then 3 bytes. Empty input skips the loop, so final directly follows init.
// piece_size must not be 0, or offset would never advance.
Digest c_incremental_digest(const std::vector<std::uint8_t>& bytes, std::size_t piece_size)
{
    quenvar_context context;
    // The checks in this helper are EXPECT rather than ASSERT because a fatal GoogleTest assertion
    // returns without a value and so compiles only in functions returning void.
    EXPECT_EQ(quenvar_init(&context), QUENVAR_OK);
    for (std::size_t offset = 0; offset < bytes.size(); offset += piece_size) {
        // The last piece is cut to what remains; without this, 257 bytes in pieces of 256 would
        // make the second update read 255 bytes past the end.
        const std::size_t piece = std::min(piece_size, bytes.size() - offset);
        EXPECT_EQ(quenvar_update(&context, bytes.data() + offset, piece), QUENVAR_OK);
    }
    Digest digest;
    EXPECT_EQ(quenvar_final(&context, digest.data()), QUENVAR_OK);
    return digest;
}

// Returns the text as a std::string, built by reading up to the NUL. The length reported by
// quenvar_encode leaves the NUL out, so it must stay below the buffer size and agree with strlen.
std::string c_encode(std::int32_t format, bool lower_case, const Digest& digest)
{
    char text[QUENVAR_TEXT_BUFFER_SIZE];
    const std::size_t length =
        quenvar_encode(format, lower_case, digest.data(), digest.size(), text, sizeof text);
    EXPECT_LT(length, sizeof text);
    EXPECT_EQ(std::strlen(text), length);
    return text;
}

TEST(CInterface, DigestsEqualTheCppEngineAtCounterWrapLengths)
{
    // 255, 256 and 257 lie just below, on and just above the wrap; 1000 goes well beyond it, and 0
    // covers input without any bytes.
    for (std::size_t length : {0u, 1u, 3u, 255u, 256u, 257u, 1000u}) {
        SCOPED_TRACE(length);
        const auto bytes = counting_bytes(length);
        const Digest expected = cpp_digest(bytes);

        Digest one_shot;
        EXPECT_EQ(quenvar_digest(one_shot.data(), bytes.data(), bytes.size()), QUENVAR_OK);
        EXPECT_EQ(one_shot, expected);
        // Size 1 makes one update for each byte, 256 splits 257 bytes into 256 and 1, and 4096
        // exceeds every length above, so all the bytes arrive in a single update.
        for (std::size_t piece_size : {1u, 7u, 256u, 4096u})
            EXPECT_EQ(c_incremental_digest(bytes, piece_size), expected) << "pieces of " << piece_size;
    }
}

TEST(CInterface, EncodingsEqualTheCppEncodersUnderTheSameChoiceRule)
{
    // One digest serves every case, so only the format and the letter case differ between the
    // texts compared.
    const Digest digest = cpp_digest(counting_bytes(42));
    struct Case {
        std::int32_t format;
        bool lower_case;
    };
    // 7 stands for every value the rule sends to Base85.
    for (const Case c : {Case{QUENVAR_FORMAT_HEX, false}, Case{QUENVAR_FORMAT_HEX, true},
                         Case{QUENVAR_FORMAT_BASE64, false}, Case{QUENVAR_FORMAT_BASE85, false},
                         Case{7, false}, Case{-1, true}}) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c_encode(c.format, c.lower_case, digest),
                  quenvar::encode_digest(c.format, c.lower_case, digest.data(), digest.size()));
    }
}

TEST(CInterface, CompiledAsCGivesTheSameTextAndLayout)
{
    // Callers provide the storage for a context themselves, so the C code, the library and this
    // C++ code must agree on its size. If the library took it to be larger, init could write
    // beyond the caller's variable.
    EXPECT_EQ(c_side_context_size(), sizeof(quenvar_context));
    EXPECT_EQ(quenvar_context_size(), sizeof(quenvar_context));

    const char* text = "The quick brown fox jumps over the lazy dog";
    // strlen leaves out the terminating NUL, so exactly the 43 characters of the sentence are
    // hashed.
    std::vector<std::uint8_t> bytes(text, text + std::strlen(text));
    const Digest expected = cpp_digest(bytes);
    for (std::int32_t format : {QUENVAR_FORMAT_HEX, QUENVAR_FORMAT_BASE64, QUENVAR_FORMAT_BASE85}) {
        char out[QUENVAR_TEXT_BUFFER_SIZE];
        // ASSERT stops the test on a failure, as out has no initial contents and must not be
        // compared unless it was filled.
        ASSERT_EQ(c_side_digest_text(text, 5, format, 1, out, sizeof out), QUENVAR_OK);
        // The right-hand side is a std::string, so this compares characters up to the NUL in out,
        // not addresses.
        EXPECT_EQ(out, quenvar::encode_digest(format, true, expected.data(), expected.size()));
    }
}

TEST(CInterface, UpdateAfterFinalIsRefusedAndFinalRepeatsTheDigest)
{
    const auto bytes = counting_bytes(10);
    quenvar_context context;
    ASSERT_EQ(quenvar_init(&context), QUENVAR_OK);
    ASSERT_EQ(quenvar_update(&context, bytes.data(), bytes.size()), QUENVAR_OK);
    Digest first, second;
    ASSERT_EQ(quenvar_final(&context, first.data()), QUENVAR_OK);

    // A finished context refuses more data, and the refusal leaves its digest alone: the second
    // final below must still give the digest of the original ten bytes.
    EXPECT_EQ(quenvar_update(&context, bytes.data(), bytes.size()), QUENVAR_ERROR_FINISHED);
    // An empty update is refused here too, although the same null pointer and zero length are
    // accepted before final. Being finished takes precedence over having nothing to add.
    EXPECT_EQ(quenvar_update(&context, nullptr, 0), QUENVAR_ERROR_FINISHED);
    EXPECT_EQ(quenvar_final(&context, second.data()), QUENVAR_OK);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first, cpp_digest(bytes));

    // init restarts a finished context as a fresh one.
    ASSERT_EQ(quenvar_init(&context), QUENVAR_OK);
    // Only the first three bytes, 3, 10 and 17, go in after the restart. If init kept anything of
    // the ten bytes absorbed before, the digest would differ from that of these three alone.
    ASSERT_EQ(quenvar_update(&context, bytes.data(), 3), QUENVAR_OK);
    ASSERT_EQ(quenvar_final(&context, second.data()), QUENVAR_OK);
    EXPECT_EQ(second, cpp_digest({bytes.begin(), bytes.begin() + 3}));
}

// Two contexts are open at once, with the second one's update placed between the two updates of
// the first, and they are finished in the opposite order to their start. State shared between
// contexts would mix the inputs and change at least one digest.
TEST(CInterface, InterleavedContextsStayIndependent)
{
    const auto a = counting_bytes(300), b = counting_bytes(77);
    quenvar_context first, second;
    quenvar_init(&first);
    quenvar_init(&second);
    quenvar_update(&first, a.data(), 100);
    quenvar_update(&second, b.data(), b.size());
    quenvar_update(&first, a.data() + 100, 200);
    Digest da, db;
    quenvar_final(&second, db.data());
    quenvar_final(&first, da.data());
    EXPECT_EQ(da, cpp_digest(a));
    EXPECT_EQ(db, cpp_digest(b));
}

TEST(CInterface, DigestManyGivesEachBuffersOwnDigest)
{
    // Lengths around the counter's wrap and where messages go side by side or
    // alone, empty buffers with and without a pointer among them.
    const std::size_t lengths_used[] = {0, 1, 10, 63, 64, 255, 256, 257, 1000, 0, 3};
    // Each pass hashes the first count buffers, from an empty batch up to all 11, so the same
    // buffers are tried in batches of different sizes. The bound is inclusive because count is a
    // number of buffers, not an index.
    for (std::size_t count = 0; count <= std::size(lengths_used); ++count) {
        std::vector<std::vector<std::uint8_t>> buffers;
        std::vector<const void*> pointers;
        std::vector<std::size_t> lengths;
        for (std::size_t i = 0; i < count; ++i) {
            buffers.push_back(counting_bytes(lengths_used[i]));
            // The index goes in front and the last byte comes off, which keeps the length while
            // giving each non-empty buffer its own first byte. Buffer 2 becomes 2, 3, 10 and so
            // on, still 10 bytes long. An empty buffer grows to one byte and shrinks back to none.
            buffers.back().insert(buffers.back().begin(), static_cast<std::uint8_t>(i)); // all distinct
            buffers.back().pop_back();
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Buffer 0 is empty and is passed as a null pointer. Buffer 9 is empty as well, but
            // passes whatever data() returns, so both ways of naming no bytes are tried.
            pointers.push_back(buffers[i].empty() && i == 0 ? nullptr : buffers[i].data());
            lengths.push_back(buffers[i].size());
        }
        std::vector<Digest> digests(count);
        // The function writes the digests back to back, digest i starting at i *
        // QUENVAR_DIGEST_SIZE. The cast relies on Digest being exactly that many bytes with no
        // padding, so that the vector's elements line up with them.
        ASSERT_EQ(quenvar_digest_many(count, pointers.data(), lengths.data(), reinterpret_cast<std::uint8_t*>(digests.data())), QUENVAR_OK);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(digests[i], cpp_digest(buffers[i])) << count << " buffers, buffer " << i;
    }

    std::uint8_t from_c[2 * QUENVAR_DIGEST_SIZE];
    // The C side's two digests land in the same order as its inputs, that of the empty string
    // starting at QUENVAR_DIGEST_SIZE. The NUL ending a C string is not hashed, as the expected
    // bytes for "abc" are just the three letters.
    ASSERT_EQ(c_side_digest_two("abc", "", from_c), QUENVAR_OK);
    EXPECT_EQ(std::memcmp(from_c, cpp_digest({'a', 'b', 'c'}).data(), QUENVAR_DIGEST_SIZE), 0);
    EXPECT_EQ(std::memcmp(from_c + QUENVAR_DIGEST_SIZE, cpp_digest({}).data(), QUENVAR_DIGEST_SIZE), 0);
}

TEST(CInterface, DigestManyRefusesMissingPointersAndWritesNothing)
{
    const std::uint8_t byte = 1;
    const void* pointers[] = {&byte, nullptr};
    const std::size_t lengths[] = {1, 1};
    std::uint8_t digests[2 * QUENVAR_DIGEST_SIZE];
    // The filler makes a stray write visible: after the four refused calls, every byte must still
    // be 0xAA.
    std::memset(digests, 0xAA, sizeof digests);
    // The first buffer is valid and only the second lacks its pointer. As nothing may be written,
    // the whole batch must be checked before the first digest is stored.
    EXPECT_EQ(quenvar_digest_many(2, pointers, lengths, digests), QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_digest_many(1, nullptr, lengths, digests), QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_digest_many(1, pointers, nullptr, digests), QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_digest_many(1, pointers, lengths, nullptr), QUENVAR_ERROR_NULL_ARGUMENT);
    for (std::uint8_t b : digests)
        ASSERT_EQ(b, 0xAA);
    // With a count of 0 no array is needed, so three null pointers are fine.
    EXPECT_EQ(quenvar_digest_many(0, nullptr, nullptr, nullptr), QUENVAR_OK);
}

TEST(CInterface, NullPointersAreReportedAndEmptyInputNeedsNoData)
{
    quenvar_context context;
    std::uint8_t out[QUENVAR_DIGEST_SIZE];
    const std::uint8_t byte = 0;
    EXPECT_EQ(quenvar_init(nullptr), QUENVAR_ERROR_NULL_ARGUMENT);
    ASSERT_EQ(quenvar_init(&context), QUENVAR_OK);
    EXPECT_EQ(quenvar_update(nullptr, &byte, 1), QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_update(&context, nullptr, 1), QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_final(nullptr, out), QUENVAR_ERROR_NULL_ARGUMENT);
    // A final without an output buffer must not finish the context. The empty update further down
    // would otherwise return QUENVAR_ERROR_FINISHED instead of QUENVAR_OK.
    EXPECT_EQ(quenvar_final(&context, nullptr), QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_digest(nullptr, &byte, 1), QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_digest(out, nullptr, 1), QUENVAR_ERROR_NULL_ARGUMENT);

    // The refused calls absorbed nothing: the context still holds the empty input.
    EXPECT_EQ(quenvar_update(&context, nullptr, 0), QUENVAR_OK);
    ASSERT_EQ(quenvar_final(&context, out), QUENVAR_OK);
    const Digest empty = cpp_digest({});
    EXPECT_EQ(std::memcmp(out, empty.data(), empty.size()), 0);
    ASSERT_EQ(quenvar_digest(out, nullptr, 0), QUENVAR_OK);
    EXPECT_EQ(std::memcmp(out, empty.data(), empty.size()), 0);

    char text[8];
    EXPECT_EQ(quenvar_encode(QUENVAR_FORMAT_HEX, 0, nullptr, 1, text, sizeof text), QUENVAR_ENCODE_ERROR);
    // A null output is an error once a capacity is claimed for it; with capacity 0 the same null
    // pointer asks for the length only.
    EXPECT_EQ(quenvar_encode(QUENVAR_FORMAT_HEX, 0, &byte, 1, nullptr, 4), QUENVAR_ENCODE_ERROR);
    // Encoding no bytes gives length 0 but still writes the NUL. text starts without contents, so
    // the comparison below depends on that write.
    EXPECT_EQ(quenvar_encode(QUENVAR_FORMAT_BASE64, 0, nullptr, 0, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
}

TEST(CInterface, EncodeReportsTheLengthAndNeverWritesPastTheBuffer)
{
    const Digest digest = cpp_digest(counting_bytes(5));
    // Base85 length depends on the bytes: a group of four normally takes five characters, while a
    // group of four zero bytes takes one. An all-zero digest therefore has a known length, 48 / 4
    // = 12 characters.
    Digest zeros{};
    struct Case {
        std::int32_t format;
        const Digest* digest;
        std::size_t length;
    };
    // The lengths follow from a 48-byte digest: two hex digits a byte make 96, and four Base64
    // characters for three bytes make 64, with no padding.
    for (const Case c : {Case{QUENVAR_FORMAT_HEX, &digest, 96}, Case{QUENVAR_FORMAT_BASE64, &digest, 64},
                         Case{QUENVAR_FORMAT_BASE85, &zeros, 12}}) {
        SCOPED_TRACE(c.format);
        const std::uint8_t* bytes = c.digest->data();
        // Null with capacity 0 is the way to ask for the length, which excludes the NUL, so a
        // caller must allocate one char more than the result.
        EXPECT_EQ(quenvar_encode(c.format, 0, bytes, QUENVAR_DIGEST_SIZE, nullptr, 0), c.length);

        // One char short of the NUL: the text is not written, only an empty string.
        std::vector<char> buffer(c.length + 2, '#');
        EXPECT_EQ(quenvar_encode(c.format, 0, bytes, QUENVAR_DIGEST_SIZE, buffer.data(), c.length), c.length);
        EXPECT_EQ(buffer[0], '\0');
        // The buffer holds length + 2 chars. After the NUL at index 0, the other length + 1 must
        // still be the filler, so not even a partial text was written.
        EXPECT_EQ(std::string(buffer.begin() + 1, buffer.end()), std::string(c.length + 1, '#'));

        // Exactly enough: text, NUL, and the guard after it untouched.
        EXPECT_EQ(quenvar_encode(c.format, 0, bytes, QUENVAR_DIGEST_SIZE, buffer.data(), c.length + 1),
                  c.length);
        EXPECT_EQ(std::string(buffer.data()), quenvar::encode_digest(c.format, false, bytes, QUENVAR_DIGEST_SIZE));
        EXPECT_EQ(buffer[c.length + 1], '#');
    }
}

TEST(CInterface, DecodeReadsEveryEncodedFormBack)
{
    const Digest digest = cpp_digest(counting_bytes(99));
    for (const std::int32_t format : {QUENVAR_FORMAT_HEX, QUENVAR_FORMAT_BASE64, QUENVAR_FORMAT_BASE85}) {
        for (const bool lower_case : {false, true}) {
            SCOPED_TRACE(format);
            // The length bounds the text: what follows it is not read.
            const std::string text = c_encode(format, lower_case, digest) + "  name";
            Digest decoded{};
            // Taking off 6 leaves out the two blanks and "name"; for hex, 102 - 6 gives the 96
            // digits alone.
            EXPECT_EQ(quenvar_decode(text.data(), text.size() - 6, decoded.data()), QUENVAR_OK);
            EXPECT_EQ(decoded, digest);
        }
    }
}

TEST(CInterface, DecodeRefusesWhatIsNoDigestAndLeavesTheBytesAlone)
{
    const Digest digest = cpp_digest(counting_bytes(3));
    const std::string hex = c_encode(QUENVAR_FORMAT_HEX, false, digest);
    Digest out;
    // A recognisable filler in out lets every refusal be checked for writes, including a partly
    // decoded digest.
    out.fill(0xEE);
    const Digest untouched = out;
    // The refused texts are a digest with a line end still attached, one that is a byte short at
    // 94 digits, eleven z characters where an all-zero digest needs twelve, and no text at all.
    for (const std::string& text : {hex + "\n", hex.substr(2), std::string(11, 'z'), std::string()}) {
        EXPECT_EQ(quenvar_decode(text.data(), text.size(), out.data()), QUENVAR_ERROR_NOT_A_DIGEST) << text;
        EXPECT_EQ(out, untouched);
    }
    // Length 0 needs no pointer, so null counts as an empty text that is no digest. With a length
    // of 96, as in the next call, the missing pointer itself is the error.
    EXPECT_EQ(quenvar_decode(nullptr, 0, out.data()), QUENVAR_ERROR_NOT_A_DIGEST);
    EXPECT_EQ(quenvar_decode(nullptr, hex.size(), out.data()), QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_decode(hex.data(), hex.size(), nullptr), QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(out, untouched);
}

// A list with every kind of line: digest lines in several forms, a comment,
// improperly formatted lines, a UTF-8 mark first; the last line unended.
std::string sample_list()
{
    const Digest a = cpp_digest(counting_bytes(1)), b = cpp_digest(counting_bytes(2));
    // The physical lines are 1 the comment, 2 the hex line ended by CR LF, 3 junk, 4 blank, 5 the
    // tagged line and 6 the Base64 line. tagged_line escapes the newline in the name, so that
    // entry stays on one line and the last remains number 6.
    return "\xEF\xBB\xBF# made by hand\n" + quenvar::encode_hex(a.data(), a.size(), false) + "  a file\r\n" +
           "junk\n\n" + quenvar::tagged_line(quenvar::encode_base85(b.data(), b.size()), "line\nbreak") + "\n" +
           quenvar::encode_base64(a.data(), a.size()) + " *last";
}

// The lines of the C++ reader fed the whole list, in c_side_read_list's text.
std::string cpp_lines(const std::string& list, bool zero)
{
    quenvar::ListReader reader(zero);
    quenvar::ListLine line;
    std::string text;
    // A line without an entry is shown as "-", which keeps improperly formatted lines visible in
    // the text along with their numbers.
    const auto add = [&] {
        text += std::to_string(line.number) + " " + (line.entry ? line.entry->name : "-") + "\n";
    };
    // next takes each line it returns off the front of bytes, so the loop ends when no complete
    // line is left.
    for (std::string_view bytes = list; reader.next(bytes, line);)
        add();
    while (reader.end(line))
        add();
    return text;
}

TEST(CInterface, ListReaderGivesTheCppReadersLinesInAnyPieces)
{
    const std::string list = sample_list();
    const std::string expected = cpp_lines(list, false);
    ASSERT_EQ(expected, "2 a file\n3 -\n5 line\nbreak\n6 last\n");
    // Sizes run 1, 2 and so on to 8, then 45, 82 and up in steps of 37. The small ones cut through
    // the UTF-8 mark, the CR LF pair and the digests, so the reader must carry unfinished lines
    // from call to call.
    for (std::size_t piece = 1; piece <= list.size(); piece += piece < 8 ? 1 : 37) {
        char out[512];
        ASSERT_EQ(c_side_read_list(list.data(), list.size(), piece, 0, out, sizeof out), QUENVAR_OK);
        EXPECT_EQ(out, expected) << "pieces of " << piece;
    }
    std::string zero_list = list;
    // The same list with NUL as the line end, read with the zero flag set. The CR before the first
    // replaced newline of a digest line stays, so the expected text comes from the C++ reader in
    // the same mode.
    std::replace(zero_list.begin(), zero_list.end(), '\n', '\0');
    char out[512];
    ASSERT_EQ(c_side_read_list(zero_list.data(), zero_list.size(), 5, 1, out, sizeof out), QUENVAR_OK);
    EXPECT_EQ(out, cpp_lines(zero_list, true));
}

TEST(CInterface, ListReaderLinesHoldTheDigestAndEndsAreFinal)
{
    const Digest digest = cpp_digest(counting_bytes(5));
    const std::string list = quenvar::encode_hex(digest.data(), digest.size(), true) + "  name\nrest";
    quenvar_list_reader* reader = quenvar_list_reader_new(0, 0);
    ASSERT_NE(reader, nullptr);
    quenvar_list_line line;
    // The odd starting value shows that next really sets taken.
    std::size_t taken = 99;
    ASSERT_EQ(quenvar_list_reader_next(reader, list.data(), list.size(), &taken, &line), QUENVAR_OK);
    // The line end counts as taken, so the next call starts directly at "rest".
    EXPECT_EQ(taken, list.find('\n') + 1);
    EXPECT_EQ(line.number, 1u);
    EXPECT_TRUE(line.well_formed);
    EXPECT_EQ(Digest(std::to_array(line.digest)), digest);
    // Reading one char beyond name_length shows that the name is also NUL-terminated.
    EXPECT_EQ(std::string(line.name, line.name_length + 1), std::string("name") + '\0');
    // Kept apart because later calls overwrite taken, while the offset is needed again for the cut
    // line at the end.
    const std::size_t first = taken;
    EXPECT_EQ(quenvar_list_reader_next(reader, list.data() + first, list.size() - first, &taken, &line),
              QUENVAR_NO_LINE);
    // All of "rest" is taken although no line came back: the reader keeps the unfinished line
    // itself, and the caller must not pass those bytes again.
    EXPECT_EQ(taken, list.size() - first);
    EXPECT_EQ(quenvar_list_reader_next(reader, nullptr, 0, &taken, &line), QUENVAR_NO_LINE);
    EXPECT_EQ(quenvar_list_reader_next(nullptr, "x", 1, &taken, &line), QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_list_reader_next(reader, nullptr, 1, &taken, &line), QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_list_reader_next(reader, "x", 1, nullptr, &line), QUENVAR_ERROR_NULL_ARGUMENT);
    // "rest" is the last line, improperly formatted; then nothing more.
    ASSERT_EQ(quenvar_list_reader_end(reader, &line), QUENVAR_OK);
    EXPECT_EQ(line.number, 2u);
    EXPECT_FALSE(line.well_formed);
    EXPECT_EQ(line.name, nullptr);
    EXPECT_EQ(quenvar_list_reader_end(reader, &line), QUENVAR_NO_LINE);
    // After end the reader accepts no more input, and taken is set to 0 so that a caller does not
    // skip bytes that were never read.
    EXPECT_EQ(quenvar_list_reader_next(reader, "\n", 1, &taken, &line), QUENVAR_ERROR_FINISHED);
    EXPECT_EQ(taken, 0u);
    quenvar_list_reader_free(reader);
    quenvar_list_reader_free(nullptr);

    // A failure drops the line cut short.
    reader = quenvar_list_reader_new(0, 0);
    // first - 1 stops just before the newline, leaving a full digest and name pending. end would
    // normally deliver such a line; after fail it returns QUENVAR_NO_LINE, so input broken off by
    // an error is not mistaken for a real last line.
    ASSERT_EQ(quenvar_list_reader_next(reader, list.data(), first - 1, &taken, &line), QUENVAR_NO_LINE);
    EXPECT_EQ(quenvar_list_reader_fail(reader), QUENVAR_OK);
    EXPECT_EQ(quenvar_list_reader_end(reader, &line), QUENVAR_NO_LINE);
    EXPECT_EQ(quenvar_list_reader_fail(nullptr), QUENVAR_ERROR_NULL_ARGUMENT);
    quenvar_list_reader_free(reader);
}

TEST(CInterface, ParseListLineReportsTheNameLengthAndNeverWritesPastTheBuffer)
{
    const Digest digest = cpp_digest(counting_bytes(7));
    const std::string hex = quenvar::encode_hex(digest.data(), digest.size(), false);
    // The leading backslash marks the name as escaped, so the two backslashes in the text stand
    // for one and "back\slash" has 10 characters.
    const std::string line = "\\" + hex + " *back\\\\slash";
    Digest out{};
    std::size_t length = 0;
    // Null with capacity 0 asks for the name's length, yet the digest is already written by this
    // call.
    ASSERT_EQ(quenvar_parse_list_line(line.data(), line.size(), 0, out.data(), nullptr, 0, &length), QUENVAR_OK);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(out, digest);
    std::vector<char> name(length + 2, '#');
    // A buffer too small for the name and its NUL still gives QUENVAR_OK, with an empty name. A
    // caller notices only by comparing the reported length with the capacity.
    EXPECT_EQ(quenvar_parse_list_line(line.data(), line.size(), 0, out.data(), name.data(), length, &length),
              QUENVAR_OK);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(name[1], '#');
    EXPECT_EQ(quenvar_parse_list_line(line.data(), line.size(), 0, out.data(), name.data(), length + 1, &length),
              QUENVAR_OK);
    EXPECT_STREQ(name.data(), "back\\slash");
    EXPECT_EQ(name[length + 1], '#');
    // One blank before the `*`: in a one-blank list the `*` is the name's.
    const std::string one_blank = hex + " *star";
    char star[16];
    ASSERT_EQ(quenvar_parse_list_line(one_blank.data(), one_blank.size(), 1, out.data(), star, sizeof star, &length),
              QUENVAR_OK);
    EXPECT_STREQ(star, "*star");

    // A bare digest is refused along with the comment, the junk and the empty line, because a list
    // line also needs a name.
    for (const std::string& refused : {std::string("# comment"), hex, std::string("junk"), std::string()}) {
        Digest untouched{};
        EXPECT_EQ(quenvar_parse_list_line(refused.data(), refused.size(), 0, untouched.data(), star, sizeof star,
                                          &length),
                  QUENVAR_ERROR_NOT_A_DIGEST);
        EXPECT_EQ(untouched, Digest{});
    }
    EXPECT_EQ(quenvar_parse_list_line(nullptr, 1, 0, out.data(), star, sizeof star, &length),
              QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_parse_list_line(line.data(), line.size(), 0, nullptr, star, sizeof star, &length),
              QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_parse_list_line(line.data(), line.size(), 0, out.data(), nullptr, 1, &length),
              QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_parse_list_line(line.data(), line.size(), 0, out.data(), star, sizeof star, nullptr),
              QUENVAR_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(quenvar_is_list_comment("# comment", 9), 1);
    EXPECT_EQ(quenvar_is_list_comment("junk", 4), 0);
    // This function answers only 1 or 0, so a null pointer is answered with 0 rather than an error
    // code.
    EXPECT_EQ(quenvar_is_list_comment(nullptr, 1), 0);
}

TEST(CInterface, TaggedLineIsTheCppLineAndReadsBack)
{
    const Digest digest = cpp_digest(counting_bytes(8));
    const std::string text = quenvar::encode_base64(digest.data(), digest.size());
    for (const bool zero : {false, true}) {
        // The second name holds a newline and ends in a backslash, so a wrongly escaped character
        // or a lost last one would show against the C++ line.
        for (const std::string& name : {std::string("plain"), std::string("line\nbreak\\")}) {
            const std::string expected = quenvar::tagged_line(text, name, zero);
            EXPECT_EQ(quenvar_tagged_line(text.data(), text.size(), name.data(), name.size(), zero, nullptr, 0),
                      expected.size());
            std::vector<char> out(expected.size() + 2, '#');
            // The capacity equals the text length and leaves no room for the NUL, so the full
            // length is returned but only an empty string is written.
            EXPECT_EQ(quenvar_tagged_line(text.data(), text.size(), name.data(), name.size(), zero, out.data(),
                                          expected.size()),
                      expected.size());
            EXPECT_EQ(out[0], '\0');
            EXPECT_EQ(out[1], '#');
            EXPECT_EQ(quenvar_tagged_line(text.data(), text.size(), name.data(), name.size(), zero, out.data(),
                                          expected.size() + 1),
                      expected.size());
            EXPECT_EQ(std::string(out.data()), expected);
            EXPECT_EQ(out[expected.size() + 1], '#');
        }
    }
    // Reading the escaped line back must restore the real newline: the name is three characters,
    // which fit in the eight-char buffer with the NUL.
    const std::string escaped = quenvar::tagged_line(text, "a\nb");
    std::size_t length = 0;
    char name[8];
    Digest out{};
    ASSERT_EQ(quenvar_parse_list_line(escaped.data(), escaped.size(), 0, out.data(), name, sizeof name, &length),
              QUENVAR_OK);
    EXPECT_STREQ(name, "a\nb");
    EXPECT_EQ(out, digest);
    // Each of the three pointers is null in turn with a nonzero size; the error value comes in
    // place of a length.
    EXPECT_EQ(quenvar_tagged_line(nullptr, 1, "a", 1, 0, name, sizeof name), QUENVAR_ENCODE_ERROR);
    EXPECT_EQ(quenvar_tagged_line("a", 1, nullptr, 1, 0, name, sizeof name), QUENVAR_ENCODE_ERROR);
    EXPECT_EQ(quenvar_tagged_line("a", 1, "a", 1, 0, nullptr, 1), QUENVAR_ENCODE_ERROR);
}

TEST(CInterface, VersionIsTheOneTheHeadersWereWrittenWith)
{
    // The function reports what the loaded library was built with, the macro what this test was
    // compiled against, so a library paired with headers of another version fails here.
    EXPECT_STREQ(quenvar_version(), QUENVAR_VERSION_STRING);
}

} // namespace
