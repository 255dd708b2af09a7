// The Python module `quenvar`: hash objects that behave as those of the
// standard library's hashlib, over the engine and the encoders.
#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace py = pybind11;

namespace {

constexpr const char* HASH_NAME = "quenvar384";

// The engine reads its input byte by byte and has no input block. 64 bytes is
// the grain of its unrolled runs: updates in multiples of 64 bytes never fall
// back to the step-by-step code, and HMAC, which pads its key to one block,
// leaves the message on that boundary too.
constexpr std::size_t BLOCK_SIZE = 64;

// From this length on, update lets other threads run while it digests. 4 KiB
// takes about 30 microseconds, so handing the interpreter lock over and back
// costs little beside it; shorter inputs keep the lock.
constexpr std::size_t GIL_RELEASE_MIN_SIZE = 4096;

std::string type_name(py::handle object)
{
    return Py_TYPE(object.ptr())->tp_name;
}

// The exporter refused a plain contiguous view. When it offers a strided one,
// the buffer is simply not contiguous: say so, whatever the exporter said
// (memoryview and NumPy word it differently). Otherwise its own error stands.
[[noreturn]] void throw_refused_buffer(py::handle object)
{
    py::error_already_set refusal; // takes the pending error and clears it
    Py_buffer strided;
    if (PyObject_GetBuffer(object.ptr(), &strided, PyBUF_STRIDED_RO) == 0) {
        PyBuffer_Release(&strided);
        throw py::buffer_error("the buffer of a '" + type_name(object) +
                               "' is not C-contiguous; hash a contiguous copy, such as bytes(data)");
    }
    PyErr_Clear();
    throw refusal;
}

// The bytes of an object with the buffer protocol. While the view lives its
// exporter keeps them in place: a bytearray cannot be resized, an mmap cannot
// be closed. Only C-contiguous buffers: other layouts are not one range of
// bytes, and copying them in secret would double the memory of a large array.
class ByteView {
public:
    explicit ByteView(py::handle object)
    {
        if (PyUnicode_Check(object.ptr()))
            throw py::type_error("Strings must be encoded before hashing");
        if (!PyObject_CheckBuffer(object.ptr()))
            throw py::type_error("a bytes-like object is required, not '" + type_name(object) + "'");
        if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_SIMPLE) != 0)
            throw_refused_buffer(object);
    }
    ~ByteView() { PyBuffer_Release(&view); }
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;

    const std::uint8_t* data() const noexcept { return static_cast<const std::uint8_t*>(view.buf); }
    std::size_t size() const noexcept { return static_cast<std::size_t>(view.len); }

private:
    Py_buffer view;
};

// Holds a hash object's lock. A thread that has to wait for it lets the others
// run meanwhile: the holder may be an update that runs without the
// interpreter lock and will not take it back before it lets go of this one.
class StateLock {
public:
    explicit StateLock(std::mutex& lock) : guard(lock, std::try_to_lock)
    {
        if (!guard.owns_lock()) {
            py::gil_scoped_release others_run;
            guard.lock();
        }
    }

private:
    std::unique_lock<std::mutex> guard;
};

// One computation. The state has one owner, the object, and one lock, held by
// every call that reads or changes it, since updates run without the
// interpreter lock.
class Hash {
public:
    Hash() noexcept { quenvar::hash_init(state); }
    explicit Hash(const quenvar::HashState& from) noexcept : state(from) {}

    void update(py::handle data)
    {
        const ByteView bytes(data);
        const StateLock hold(lock);
        if (bytes.size() < GIL_RELEASE_MIN_SIZE) {
            quenvar::hash_update(state, bytes.data(), bytes.size());
            return;
        }
        py::gil_scoped_release others_run;
        quenvar::hash_update(state, bytes.data(), bytes.size());
    }

    // Finalises a copy, so that the object takes further input.
    quenvar::Digest digest()
    {
        quenvar::HashState ending = snapshot();
        quenvar::Digest out;
        quenvar::hash_final(ending, out.data());
        return out;
    }

    std::unique_ptr<Hash> copy() { return std::make_unique<Hash>(snapshot()); }

private:
    quenvar::HashState snapshot()
    {
        const StateLock hold(lock);
        return state;
    }

    std::mutex lock;
    quenvar::HashState state;
};

std::unique_ptr<Hash> new_hash(py::handle data)
{
    auto hash = std::make_unique<Hash>();
    hash->update(data);
    return hash;
}

py::bytes digest_bytes(Hash& hash)
{
    const quenvar::Digest digest = hash.digest();
    return py::bytes(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string hex_digest(Hash& hash)
{
    const quenvar::Digest digest = hash.digest();
    return quenvar::encode_hex(digest.data(), digest.size(), true);
}

std::string base64_digest(Hash& hash)
{
    const quenvar::Digest digest = hash.digest();
    return quenvar::encode_base64(digest.data(), digest.size());
}

std::string base85_digest(Hash& hash)
{
    const quenvar::Digest digest = hash.digest();
    return quenvar::encode_base85(digest.data(), digest.size());
}

std::string represent(py::handle self)
{
    char address[2 * sizeof(void*) + 3];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(self.ptr()));
    return "<" + std::string(HASH_NAME) + " " + type_name(self) + " object @ " + address + ">";
}

constexpr const char* NEW_DOC =
    "Return a new hash object, fed with `data` when it is given.\n\n"
    "`data` is any object with the buffer protocol (bytes, bytearray,\n"
    "memoryview, array.array, mmap, a contiguous NumPy array).";

} // namespace

PYBIND11_MODULE(quenvar, module)
{
    module.doc() =
        "The 384-bit Quenvar digest with the interface of hashlib's hash objects.\n\n"
        "    import quenvar\n"
        "    quenvar.new(b\"abc\").hexdigest()\n\n"
        "hashlib.file_digest(f, quenvar.new) digests a file opened in binary mode.";

    py::class_<Hash>(module, "Hash", py::is_final(),
                     "A Quenvar computation; made by new() or quenvar384(), not directly.\n\n"
                     "Safe to share between threads: calls on one object take turns.")
        .def("update", &Hash::update, py::arg("data"), py::pos_only(),
             "Feed the bytes of `data` (any C-contiguous object with the buffer\n"
             "protocol). From 4 KiB on, other threads run meanwhile.")
        .def("digest", &digest_bytes,
             "The 48-byte digest of the input so far; further updates may follow.")
        .def("hexdigest", &hex_digest, "digest() as 96 lower-case hexadecimal digits.")
        .def("b64digest", &base64_digest, "digest() in Base64 (64 characters), as the program prints it.")
        .def("b85digest", &base85_digest, "digest() in Base85, as the program prints it (60 characters, or fewer\n"
             "where a group of four zero bytes is one \"z\").")
        .def("copy", &Hash::copy, "A separate object with the same input so far.")
        .def_property_readonly("name", [](const Hash&) { return HASH_NAME; }, "\"quenvar384\"")
        .def_property_readonly("digest_size", [](const Hash&) { return quenvar::DIGEST_SIZE; },
                               "48: bytes in a digest.")
        .def_property_readonly("block_size", [](const Hash&) { return BLOCK_SIZE; },
                               "64: the engine has no input block; updates in multiples of 64 bytes\n"
                               "take its fastest path, and HMAC pads keys to this length.")
        .def("__repr__", [](py::handle self) { return represent(self); });

    module.def("new", &new_hash, py::arg("data") = py::bytes(), NEW_DOC);
    module.def("quenvar384", &new_hash, py::arg("data") = py::bytes(), "The same as new().");
}
