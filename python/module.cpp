// The Python module `quenvar`: hash objects that behave as those of the
// standard library's hashlib, over the engine and the encoders.
#include <quenvar/encode.h>
#include <quenvar/hash.h>

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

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
    // A daemon thread ended at interpreter exit (see without_interpreter_lock)
    // comes here without the interpreter lock and must not touch the
    // exporter: it leaves the view held, as the interpreter's own C code does.
    ~ByteView()
    {
        if (PyGILState_Check())
            PyBuffer_Release(&view);
    }
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;

    const std::uint8_t* data() const noexcept { return static_cast<const std::uint8_t*>(view.buf); }
    std::size_t size() const noexcept { return static_cast<std::size_t>(view.len); }

private:
    Py_buffer view;
};

// Runs `work` without the interpreter lock, so that other threads run. The
// lock is taken back in plain code, not in a destructor (as
// py::gil_scoped_release would): a daemon thread that asks for it while the
// interpreter exits is ended there by a forced unwind, which aborts the
// process if it leaves a destructor.
template <typename Work>
void without_interpreter_lock(Work work)
{
    PyThreadState* const saved = PyEval_SaveThread();
    try {
        work();
    } catch (...) {
        PyEval_RestoreThread(saved);
        throw;
    }
    PyEval_RestoreThread(saved);
}

// Forks in this process's line of descent: a child counts one more at its
// start (the handler of pthread_atfork, so forks from C count too).
std::atomic<unsigned> forks_seen{0};

void count_fork_in_child() noexcept
{
    forks_seen.fetch_add(1, std::memory_order_relaxed);
}

// A hash object's mutex, made anew in a child process. A thread of the parent
// may hold it at the fork, in an update that runs without the interpreter
// lock; in the child that thread does not exist and would never let go of it.
// Asked for only with the interpreter lock held, which orders the remaking
// before every use in the child.
class ObjectMutex {
public:
    std::mutex& get() noexcept
    {
        const unsigned forks = forks_seen.load(std::memory_order_relaxed);
        if (made_after != forks) {
            // Not destroyed first: it may be locked, by a thread that is gone.
            new (&mutex) std::mutex;
            made_after = forks;
        }
        return mutex;
    }

private:
    std::mutex mutex;
    unsigned made_after = forks_seen.load(std::memory_order_relaxed);
};

// Holds a hash object's lock. A thread that has to wait for it lets the others
// run meanwhile: the holder may be an update that runs without the
// interpreter lock and will not take it back before it lets go of this one.
class StateLock {
public:
    explicit StateLock(std::mutex& lock) : guard(lock, std::try_to_lock)
    {
        if (!guard.owns_lock())
            without_interpreter_lock([this] { guard.lock(); });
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
        const StateLock hold(lock.get());
        if (bytes.size() < GIL_RELEASE_MIN_SIZE) {
            quenvar::hash_update(state, bytes.data(), bytes.size());
            return;
        }
        without_interpreter_lock([&] { quenvar::hash_update(state, bytes.data(), bytes.size()); });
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
        const StateLock hold(lock.get());
        return state;
    }

    ObjectMutex lock;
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

// digest_many takes the buffers in groups: few views held at once, and
// enough messages for the engine to keep its slots full. The interpreter
// lock is let go for each group's computation (about 2 ms for 4096 short
// buffers).
constexpr std::size_t DIGEST_MANY_GROUP = 4096;

// One group's buffers. A bytes object is immutable, so holding a reference
// keeps its bytes as they are; any other buffer is held by a view.
class BufferGroup {
public:
    void add(py::handle buffer)
    {
        if (PyBytes_CheckExact(buffer.ptr())) {
            held.push_back(py::reinterpret_borrow<py::object>(buffer));
            messages.push_back(std::as_bytes(std::span(PyBytes_AS_STRING(buffer.ptr()),
                                                       static_cast<std::size_t>(PyBytes_GET_SIZE(buffer.ptr())))));
        } else {
            const ByteView& view = views.emplace_back(buffer);
            messages.push_back(std::as_bytes(std::span(view.data(), view.size())));
        }
    }

    std::size_t size() const noexcept { return messages.size(); }

    // Appends the group's digests to `digests` and lets the buffers go.
    void digest_into(py::list& digests)
    {
        std::vector<quenvar::Digest> out(messages.size());
        without_interpreter_lock([&] { quenvar::digest_many(messages, out); });
        for (const quenvar::Digest& digest : out)
            digests.append(py::bytes(reinterpret_cast<const char*>(digest.data()), digest.size()));
        messages.clear();
        views.clear();
        held.clear();
    }

private:
    std::vector<std::span<const std::byte>> messages;
    std::deque<ByteView> views; // a deque: the views never move
    std::vector<py::object> held;
};

py::list digest_many(py::handle buffers)
{
    py::list digests;
    BufferGroup group;
    for (py::handle buffer : py::iter(buffers)) {
        group.add(buffer);
        if (group.size() == DIGEST_MANY_GROUP)
            group.digest_into(digests);
    }
    group.digest_into(digests);
    return digests;
}

std::string represent(py::handle self)
{
    char address[2 * sizeof(void*) + 3];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(self.ptr()));
    return "<" + std::string(HASH_NAME) + " " + type_name(self) + " object @ " + address + ">";
}

// The texts of help(); quenvar.pyi carries the same, which a test holds it to.
// Each function's starts with its signature in the stub's terms.
constexpr const char* MODULE_DOC = R"(The 384-bit Quenvar digest with the interface of hashlib's hash objects.

    import hashlib, quenvar

    quenvar.new(b"abc").hexdigest()
    with open("file.iso", "rb") as f:
        print(hashlib.file_digest(f, quenvar.new).hexdigest().upper())

The program prints digests in upper-case hexadecimal; hexdigest() is lower
case, as hashlib's are. b64digest() and b85digest() give the program's
Base64 and Base85 forms.)";

constexpr const char* HASH_DOC = R"(A Quenvar computation; made by new() or quenvar384(), not directly.

Safe to share between threads: calls on one object take turns. update()
lets other threads run while it digests inputs of 4 KiB and more, so
threads digesting files of their own run in parallel.)";

constexpr const char* UPDATE_DOC = R"(update(self, data: ReadableBuffer, /) -> None

Feed the bytes of data: any C-contiguous object with the buffer
protocol (bytes, bytearray, memoryview, array.array, mmap, a NumPy
array). A str raises TypeError (encode it first); a buffer that is not
C-contiguous raises BufferError.)";

constexpr const char* DIGEST_DOC = R"(digest(self) -> bytes

The 48-byte digest of the input so far. The object stays open:
update() may follow.)";

constexpr const char* HEXDIGEST_DOC = R"(hexdigest(self) -> str

digest() as 96 lower-case hexadecimal digits.)";

constexpr const char* B64DIGEST_DOC = R"(b64digest(self) -> str

digest() in Base64, 64 characters, as the program's --base64.)";

constexpr const char* B85DIGEST_DOC = R"(b85digest(self) -> str

digest() in Base85 as the program's --base85: 60 characters, fewer
where four zero bytes in a row make one "z".)";

constexpr const char* COPY_DOC = R"(copy(self) -> Hash

A separate object with the same input so far.)";

constexpr const char* NAME_DOC = R"("quenvar384".)";

constexpr const char* DIGEST_SIZE_DOC = R"(48: bytes in a digest.)";

constexpr const char* BLOCK_SIZE_DOC = R"(64. The engine takes its input byte by byte and has no block;
updates in multiples of 64 bytes take its fastest path, and HMAC pads
keys to this length.)";

constexpr const char* NEW_DOC = R"(new(data: ReadableBuffer = b"") -> Hash

A new hash object, fed with data when it is given.)";

constexpr const char* DIGEST_MANY_DOC = R"(digest_many(buffers: Iterable[ReadableBuffer], /) -> list[bytes]

The 48-byte digests of many separate inputs, in their order, each what
new(buffer).digest() gives, faster than a loop of those for many small
inputs. Each buffer as update() takes it; a wrong one raises as update()
does, and nothing is returned. Other threads run while the digests are
computed.)";

constexpr const char* QUENVAR384_DOC = R"(quenvar384(data: ReadableBuffer = b"") -> Hash

The same as new(): the constructor under the algorithm's name.)";

} // namespace

PYBIND11_MODULE(quenvar, module)
{
    // The signatures are written in the texts, in the stub's terms.
    py::options options;
    options.disable_function_signatures();

    // Once per process, however often the module is initialised.
    static const int at_fork = pthread_atfork(nullptr, nullptr, &count_fork_in_child);
    if (at_fork != 0)
        throw std::runtime_error("quenvar: pthread_atfork failed");

    module.doc() = MODULE_DOC;
    py::class_<Hash>(module, "Hash", py::is_final(), HASH_DOC)
        .def("update", &Hash::update, py::arg("data"), py::pos_only(), UPDATE_DOC)
        .def("digest", &digest_bytes, DIGEST_DOC)
        .def("hexdigest", &hex_digest, HEXDIGEST_DOC)
        .def("b64digest", &base64_digest, B64DIGEST_DOC)
        .def("b85digest", &base85_digest, B85DIGEST_DOC)
        .def("copy", &Hash::copy, COPY_DOC)
        .def_property_readonly("name", [](const Hash&) { return HASH_NAME; }, NAME_DOC)
        .def_property_readonly("digest_size", [](const Hash&) { return quenvar::DIGEST_SIZE; }, DIGEST_SIZE_DOC)
        .def_property_readonly("block_size", [](const Hash&) { return BLOCK_SIZE; }, BLOCK_SIZE_DOC)
        .def("__repr__", [](py::handle self) { return represent(self); });

    module.def("new", &new_hash, py::arg("data") = py::bytes(), NEW_DOC);
    module.def("quenvar384", &new_hash, py::arg("data") = py::bytes(), QUENVAR384_DOC);
    module.def("digest_many", &digest_many, py::arg("buffers"), py::pos_only(), DIGEST_MANY_DOC);
}
