// The Python module `quenvar`: hash objects that behave as those of the
// standard library's hashlib, over the engine and the encoders.
//
// The hash type and the calls on it are written to the interpreter's own C
// interface, not as pybind11 classes and functions: for a short input,
// new(data).digest() is mostly argument handling and object creation, which
// pybind11's generic dispatch (its type registry, a holder on the heap, an
// instance map) made cost more than the hash itself (python/bench_call.py).
// pybind11 makes the module; its types serve inside the calls.
#include "inputs.h"

#include <quenvar/encode.h>
#include <quenvar/hash.h>
#include <quenvar/list.h>

#include <pybind11/pybind11.h>

#include <cxxabi.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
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

// Thrown once a Python exception is set: the call returns null to the
// interpreter, which raises it.
struct PythonError {};

[[noreturn]] void raise(PyObject* type, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PyErr_FormatV(type, format, arguments);
    va_end(arguments);
    throw PythonError{};
}

// Every call from the interpreter runs its body through this: C++ exceptions
// become Python ones, and none reaches the interpreter's C code.
template <typename Body>
PyObject* guarded(Body body)
{
    try {
        return body();
    } catch (abi::__forced_unwind&) {
        throw; // a thread ended at interpreter exit (without_interpreter_lock)
    } catch (const PythonError&) {
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

const char* type_name(PyObject* object)
{
    return Py_TYPE(object)->tp_name;
}

// Where a buffer came from, as error messages name it: "new() argument
// 'data'", or "digest_many() argument 'buffers', item 3".
struct ArgumentName {
    const char* function;
    const char* argument;
    Py_ssize_t item = -1;

    std::string text() const
    {
        std::string name = std::string(function) + "() argument '" + argument + "'";
        if (item >= 0)
            name += ", item " + std::to_string(item);
        return name;
    }
};

// The exporter refused a plain contiguous view. When it offers a strided one,
// the buffer is simply not contiguous: say so, whatever the exporter said
// (memoryview and NumPy word it differently). Otherwise its own error stands.
[[noreturn]] void raise_refused_buffer(PyObject* object, const ArgumentName& name)
{
    PyObject *refusal_type, *refusal, *traceback;
    PyErr_Fetch(&refusal_type, &refusal, &traceback);
    Py_buffer strided;
    if (PyObject_GetBuffer(object, &strided, PyBUF_STRIDED_RO) == 0) {
        PyBuffer_Release(&strided);
        Py_XDECREF(refusal_type);
        Py_XDECREF(refusal);
        Py_XDECREF(traceback);
        raise(PyExc_BufferError, "%s: the buffer of a '%s' is not C-contiguous; hash a contiguous copy, such as bytes(data)",
              name.text().c_str(), type_name(object));
    }
    PyErr_Restore(refusal_type, refusal, traceback);
    throw PythonError{};
}

// The bytes of an object with the buffer protocol. While the view lives its
// exporter keeps them in place: a bytearray cannot be resized, an mmap cannot
// be closed. Only C-contiguous buffers: other layouts are not one range of
// bytes, and copying them in secret would double the memory of a large array.
// A bytes object needs no view: it cannot change, and the caller's reference
// keeps it alive while this lives.
class ByteView {
public:
    ByteView(PyObject* object, const ArgumentName& name)
    {
        if (PyBytes_CheckExact(object)) {
            bytes = std::span(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(object)),
                              static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
            return;
        }
        if (PyUnicode_Check(object))
            raise(PyExc_TypeError, "%s: Strings must be encoded before hashing", name.text().c_str());
        if (!PyObject_CheckBuffer(object))
            raise(PyExc_TypeError, "%s: a bytes-like object is required, not '%s'", name.text().c_str(),
                  type_name(object));
        if (PyObject_GetBuffer(object, &view, PyBUF_SIMPLE) != 0)
            raise_refused_buffer(object, name);
        held = true;
        bytes = std::span(static_cast<const std::uint8_t*>(view.buf), static_cast<std::size_t>(view.len));
    }
    // A daemon thread ended at interpreter exit (see without_interpreter_lock)
    // comes here without the interpreter lock and must not touch the
    // exporter: it leaves the view held, as the interpreter's own C code does.
    ~ByteView()
    {
        if (held && PyGILState_Check())
            PyBuffer_Release(&view);
    }
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;

    const std::uint8_t* data() const noexcept { return bytes.data(); }
    std::size_t size() const noexcept { return bytes.size(); }

private:
    std::span<const std::uint8_t> bytes;
    Py_buffer view;
    bool held = false;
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
// every call that reads or changes it once other threads can reach the
// object, since updates run without the interpreter lock.
class Hash {
public:
    Hash() noexcept { quenvar::hash_init(state); }
    explicit Hash(const quenvar::HashState& from) noexcept : state(from) {}

    // The input given to the constructor, while no other thread can reach
    // the object yet: the lock has nothing to guard.
    void absorb_unshared(const ByteView& bytes) { absorb(bytes); }

    void update(const ByteView& bytes)
    {
        const StateLock hold(lock.get());
        absorb(bytes);
    }

    // Finalises a copy, so that the object takes further input.
    quenvar::Digest digest()
    {
        quenvar::HashState ending = snapshot();
        quenvar::Digest out;
        quenvar::hash_final(ending, out.data());
        return out;
    }

    quenvar::HashState snapshot()
    {
        const StateLock hold(lock.get());
        return state;
    }

private:
    // A long input is digested on a copy of the state, without the
    // interpreter lock, and the result is published whole once the lock is
    // back. os.fork() holds that lock, so a child always finds the state of a
    // whole number of updates, never one half absorbed by a thread that the
    // child does not have. A short one runs with the lock held throughout.
    void absorb(const ByteView& bytes)
    {
        if (bytes.size() < GIL_RELEASE_MIN_SIZE) {
            quenvar::hash_update(state, bytes.data(), bytes.size());
            return;
        }
        quenvar::HashState next = state;
        without_interpreter_lock([&] { quenvar::hash_update(next, bytes.data(), bytes.size()); });
        state = next;
    }

    ObjectMutex lock;
    quenvar::HashState state;
};

// The Python object: a Hash in place after the header, on the interpreter's
// own allocator, with no holder or registry beside it.
struct HashObject {
    PyObject_HEAD
    Hash hash;
};

// Made once, when the module is initialised; every object holds a reference.
PyTypeObject* hash_type = nullptr;

Hash& hash_of(PyObject* self)
{
    return reinterpret_cast<HashObject*>(self)->hash;
}

// A new object whose Hash is made from `arguments`; a reference the caller owns.
template <typename... Arguments>
py::object make_hash_object(const Arguments&... arguments)
{
    HashObject* object = PyObject_New(HashObject, hash_type);
    if (object == nullptr)
        throw PythonError{};
    new (&object->hash) Hash(arguments...);
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(object));
}

void hash_dealloc(PyObject* self)
{
    PyTypeObject* const type = Py_TYPE(self);
    hash_of(self).~Hash();
    PyObject_Free(self);
    Py_DECREF(type);
}

// The object new() gives: fed with `data` unless it is null.
PyObject* new_hash_object(PyObject* data, const ArgumentName& name)
{
    if (data == nullptr)
        return make_hash_object().release().ptr();
    const ByteView bytes(data, name);
    py::object object = make_hash_object();
    hash_of(object.ptr()).absorb_unshared(bytes);
    return object.release().ptr();
}

bool is_keyword(PyObject* keyword, const char* name)
{
    return PyUnicode_CompareWithASCIIString(keyword, name) == 0;
}

// The arguments of new(data=b"", *, usedforsecurity=True, string=None), as
// hashlib's constructors take them; null for data not given. string is the
// older name of data; None is as good as leaving it out, and giving both is
// refused rather than one of them silently ignored. usedforsecurity changes
// nothing: this digest makes no promise that a flag could take back.
PyObject* constructor_data(const char* function, PyObject* const* arguments, Py_ssize_t positional,
                           PyObject* keywords, const char*& data_name)
{
    if (positional > 1)
        raise(PyExc_TypeError, "%s() takes at most 1 positional argument (%zd given)", function, positional);
    PyObject* data = positional == 1 ? arguments[0] : nullptr;
    PyObject* string = nullptr;
    const Py_ssize_t keyword_count = keywords == nullptr ? 0 : PyTuple_GET_SIZE(keywords);
    for (Py_ssize_t i = 0; i < keyword_count; ++i) {
        PyObject* const keyword = PyTuple_GET_ITEM(keywords, i);
        PyObject* const value = arguments[positional + i];
        if (is_keyword(keyword, "data")) {
            if (data != nullptr)
                raise(PyExc_TypeError, "%s() got multiple values for argument 'data'", function);
            data = value;
        } else if (is_keyword(keyword, "string")) {
            string = value;
        } else if (!is_keyword(keyword, "usedforsecurity")) {
            raise(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function, keyword);
        }
    }
    if (string == Py_None || string == nullptr)
        return data;
    if (data != nullptr)
        raise(PyExc_TypeError, "%s() takes 'data' or its older name 'string', not both", function);
    data_name = "string";
    return string;
}

constexpr char NEW_NAME[] = "new";
constexpr char QUENVAR384_NAME[] = "quenvar384";

// new() and quenvar384(), called the interpreter's fastest way (an array of
// arguments, no tuple or dict); new(data) goes straight to the object.
template <const char* NAME>
PyObject* construct(PyObject*, PyObject* const* arguments, Py_ssize_t positional, PyObject* keywords)
{
    return guarded([&] {
        if (keywords == nullptr && positional == 1)
            return new_hash_object(arguments[0], {NAME, "data"});
        const char* data_name = "data";
        PyObject* const data = constructor_data(NAME, arguments, positional, keywords, data_name);
        return new_hash_object(data, {NAME, data_name});
    });
}

PyObject* hash_update(PyObject* self, PyObject* data)
{
    return guarded([&] {
        const ByteView bytes(data, {"update", "data"});
        hash_of(self).update(bytes);
        Py_RETURN_NONE;
    });
}

PyObject* hash_digest(PyObject* self, PyObject*)
{
    return guarded([&] {
        const quenvar::Digest digest = hash_of(self).digest();
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(digest.data()), digest.size());
    });
}

// The digest as text by `encode`, one of the library's encoders.
template <std::string (*encode)(const quenvar::Digest&)>
PyObject* hash_text_digest(PyObject* self, PyObject*)
{
    return guarded([&] {
        const std::string text = encode(hash_of(self).digest());
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    });
}

std::string lower_hex(const quenvar::Digest& digest)
{
    return quenvar::encode_hex(digest.data(), digest.size(), true);
}

std::string base64(const quenvar::Digest& digest)
{
    return quenvar::encode_base64(digest.data(), digest.size());
}

std::string base85(const quenvar::Digest& digest)
{
    return quenvar::encode_base85(digest.data(), digest.size());
}

PyObject* hash_copy(PyObject* self, PyObject*)
{
    return guarded([&] { return make_hash_object(hash_of(self).snapshot()).release().ptr(); });
}

PyObject* hash_repr(PyObject* self)
{
    return PyUnicode_FromFormat("<%s %s object @ %p>", HASH_NAME, type_name(self), static_cast<void*>(self));
}

PyObject* hash_name(PyObject*, void*)
{
    return PyUnicode_FromString(HASH_NAME);
}

PyObject* hash_digest_size(PyObject*, void*)
{
    return PyLong_FromSize_t(quenvar::DIGEST_SIZE);
}

PyObject* hash_block_size(PyObject*, void*)
{
    return PyLong_FromSize_t(BLOCK_SIZE);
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
    void add(py::handle buffer, Py_ssize_t item)
    {
        if (PyBytes_CheckExact(buffer.ptr())) {
            held.push_back(py::reinterpret_borrow<py::object>(buffer));
            messages.push_back(std::as_bytes(std::span(PyBytes_AS_STRING(buffer.ptr()),
                                                       static_cast<std::size_t>(PyBytes_GET_SIZE(buffer.ptr())))));
        } else {
            const ByteView& view = views.emplace_back(buffer.ptr(), ArgumentName{"digest_many", "buffers", item});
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

PyObject* digest_many(PyObject*, PyObject* buffers)
{
    return guarded([&] {
        py::list digests;
        BufferGroup group;
        Py_ssize_t item = 0;
        for (py::handle buffer : py::iter(buffers)) {
            group.add(buffer, item++);
            if (group.size() == DIGEST_MANY_GROUP)
                group.digest_into(digests);
        }
        group.digest_into(digests);
        return digests.release().ptr();
    });
}

// The text of a str, empty when it cannot be one of a digest (a character
// outside ASCII, which no digest form has).
std::optional<quenvar::Digest> decode_str(PyObject* text)
{
    Py_ssize_t size = 0;
    const char* const characters = PyUnicode_AsUTF8AndSize(text, &size);
    if (characters == nullptr) {
        PyErr_Clear(); // a lone surrogate: not a digest either
        return std::nullopt;
    }
    return quenvar::decode_digest_text(std::string_view(characters, static_cast<std::size_t>(size)));
}

PyObject* decode(PyObject*, PyObject* text)
{
    return guarded([&] {
        std::optional<quenvar::Digest> digest;
        if (PyUnicode_Check(text)) {
            digest = decode_str(text);
        } else if (PyObject_CheckBuffer(text)) {
            const ByteView bytes(text, {"decode", "text"});
            digest = quenvar::decode_digest_text(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } else {
            raise(PyExc_TypeError, "decode() argument 'text': a str or bytes-like object is required, not '%s'",
                  type_name(text));
        }
        if (!digest)
            raise(PyExc_ValueError, "decode() argument 'text' is not a digest: 96 hexadecimal digits, "
                                    "64 Base64 characters or 12 to 60 Base85 characters");
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(digest->data()), digest->size());
    });
}

// The texts of help(); quenvar.pyi carries the same, which a test holds it to.
// A function's or a method's text begins with its signature in the
// interpreter's own convention: a line "name(parameters)" ($self standing for
// the object a method is called on), a line "--" and an empty one. The
// interpreter takes those off __doc__ and gives the signature as
// __text_signature__, which inspect.signature(), help() and editors read.
// The types are the stub's alone.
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

constexpr const char* UPDATE_DOC = "update($self, data, /)\n--\n" R"(
Feed the bytes of data: any C-contiguous object with the buffer
protocol (bytes, bytearray, memoryview, array.array, mmap, a NumPy
array). A str raises TypeError (encode it first); a buffer that is not
C-contiguous raises BufferError.)";

constexpr const char* DIGEST_DOC = "digest($self, /)\n--\n" R"(
The 48-byte digest of the input so far. The object stays open:
update() may follow.)";

constexpr const char* HEXDIGEST_DOC = "hexdigest($self, /)\n--\n" R"(
digest() as 96 lower-case hexadecimal digits.)";

constexpr const char* B64DIGEST_DOC = "b64digest($self, /)\n--\n" R"(
digest() in Base64, 64 characters, as the program's --base64.)";

constexpr const char* B85DIGEST_DOC = "b85digest($self, /)\n--\n" R"(
digest() in Base85 as the program's --base85: 60 characters, fewer
where four zero bytes in a row make one "z".)";

constexpr const char* COPY_DOC = "copy($self, /)\n--\n" R"(
A separate object with the same input so far.)";

constexpr const char* NAME_DOC = R"("quenvar384".)";

constexpr const char* DIGEST_SIZE_DOC = R"(48: bytes in a digest.)";

constexpr const char* BLOCK_SIZE_DOC = R"(64. The engine takes its input byte by byte and has no block;
updates in multiples of 64 bytes take its fastest path, and HMAC pads
keys to this length.)";

constexpr const char* NEW_DOC = "new(data=b'', *, usedforsecurity=True, string=None)\n--\n" R"(
A new hash object, fed with data when it is given. As hashlib's
constructors: usedforsecurity is accepted and changes nothing, and
string is the older name of data (giving both raises TypeError).)";

constexpr const char* DIGEST_MANY_DOC = "digest_many(buffers, /)\n--\n" R"(
The 48-byte digests of many separate inputs, in their order, each what
new(buffer).digest() gives, faster than a loop of those for many small
inputs. Each buffer as update() takes it; a wrong one raises as update()
does, and nothing is returned. Other threads run while the digests are
computed.)";

constexpr const char* QUENVAR384_DOC = "quenvar384(data=b'', *, usedforsecurity=True, string=None)\n--\n" R"(
The same as new(): the constructor under the algorithm's name.)";

constexpr const char* DECODE_DOC = "decode(text, /)\n--\n" R"(
The 48 bytes of a digest text, as the program reads them in a list: 96
hexadecimal digits of either case, 64 Base64 characters, or 12 to 60
Base85 characters. A str, or the ASCII bytes of one (bytes, bytearray,
any buffer). Anything else, blanks or a line end around a digest
included, raises ValueError.)";

// The interpreter's tables hold every function as a PyCFunction; the cast
// through void(*)() is the one the compiler accepts without a warning.
template <typename Function>
PyCFunction c_function(Function* function)
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef hash_methods[] = {
    {"update", c_function(hash_update), METH_O, UPDATE_DOC},
    {"digest", c_function(hash_digest), METH_NOARGS, DIGEST_DOC},
    {"hexdigest", c_function(hash_text_digest<lower_hex>), METH_NOARGS, HEXDIGEST_DOC},
    {"b64digest", c_function(hash_text_digest<base64>), METH_NOARGS, B64DIGEST_DOC},
    {"b85digest", c_function(hash_text_digest<base85>), METH_NOARGS, B85DIGEST_DOC},
    {"copy", c_function(hash_copy), METH_NOARGS, COPY_DOC},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef hash_attributes[] = {
    {"name", hash_name, nullptr, NAME_DOC, nullptr},
    {"digest_size", hash_digest_size, nullptr, DIGEST_SIZE_DOC, nullptr},
    {"block_size", hash_block_size, nullptr, BLOCK_SIZE_DOC, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot hash_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(hash_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(hash_repr)},
    {Py_tp_methods, hash_methods},
    {Py_tp_getset, hash_attributes},
    {Py_tp_doc, const_cast<char*>(HASH_DOC)},
    {0, nullptr},
};

// Final (no subclass), and made only by new(): as hashlib's types, which
// refuse to be called.
PyType_Spec hash_spec = {
    "quenvar.Hash",
    sizeof(HashObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    hash_slots,
};

// ---------------------------------------------------------------------------
// Digest lists: the library's line parser and list reader, bytes in and
// bytes out. Everything here runs with the interpreter lock held: a list
// line is short, and a reader's object is one state that the lock guards.

// A line's or a piece's bytes: any buffer but a str, whose bytes a list
// does not have until it is encoded.
const ByteView& list_bytes(std::optional<ByteView>& view, PyObject* object, const ArgumentName& name)
{
    if (PyUnicode_Check(object))
        raise(PyExc_TypeError, "%s: a bytes-like object is required, not 'str'", name.text().c_str());
    return view.emplace(object, name);
}

py::bytes bytes_of(std::string_view text)
{
    return py::bytes(text.data(), text.size());
}

py::bytes digest_bytes(const std::array<std::uint8_t, 48>& digest)
{
    return py::bytes(reinterpret_cast<const char*>(digest.data()), digest.size());
}

PyObject* parse_list_line(PyObject*, PyObject* arguments, PyObject* keywords)
{
    return guarded([&]() -> PyObject* {
        static const char* names[] = {"", "one_blank", nullptr};
        PyObject* line = nullptr;
        int one_blank = 0;
        if (!PyArg_ParseTupleAndKeywords(arguments, keywords, "O|$p:parse_list_line", const_cast<char**>(names),
                                         &line, &one_blank))
            throw PythonError{};
        std::optional<ByteView> view;
        const ByteView& bytes = list_bytes(view, line, {"parse_list_line", "line"});
        const auto entry = quenvar::parse_list_line(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), one_blank != 0);
        if (!entry)
            Py_RETURN_NONE;
        return py::make_tuple(digest_bytes(entry->digest), bytes_of(entry->name)).release().ptr();
    });
}

// The reader of one list, in place after the object's header.
struct ListReaderObject {
    PyObject_HEAD
    quenvar::ListReader reader;
    quenvar::ListLine line;
};

PyTypeObject* list_reader_type = nullptr;

ListReaderObject& list_reader_of(PyObject* self)
{
    return *reinterpret_cast<ListReaderObject*>(self);
}

PyObject* list_reader_new(PyTypeObject* type, PyObject* arguments, PyObject* keywords)
{
    return guarded([&]() -> PyObject* {
        static const char* names[] = {"zero", "max_line", nullptr};
        int zero = 0;
        Py_ssize_t max_line = static_cast<Py_ssize_t>(quenvar::MAX_LIST_LINE);
        if (!PyArg_ParseTupleAndKeywords(arguments, keywords, "|p$n:ListReader", const_cast<char**>(names), &zero,
                                         &max_line))
            throw PythonError{};
        if (max_line < 1)
            raise(PyExc_ValueError, "ListReader() argument 'max_line' must be at least 1, not %zd", max_line);
        PyObject* const self = type->tp_alloc(type, 0);
        if (self == nullptr)
            throw PythonError{};
        ListReaderObject& object = list_reader_of(self);
        new (&object.reader) quenvar::ListReader(zero != 0, static_cast<std::size_t>(max_line));
        new (&object.line) quenvar::ListLine();
        return self;
    });
}

void list_reader_dealloc(PyObject* self)
{
    PyTypeObject* const type = Py_TYPE(self);
    ListReaderObject& object = list_reader_of(self);
    object.line.~ListLine();
    object.reader.~ListReader();
    type->tp_free(self);
    Py_DECREF(type);
}

// The reader's last line as (number, digest, name), or (number, None, None)
// for one improperly formatted.
py::tuple line_item(const quenvar::ListLine& line)
{
    if (!line.entry)
        return py::make_tuple(line.number, py::none(), py::none());
    return py::make_tuple(line.number, digest_bytes(line.entry->digest), bytes_of(line.entry->name));
}

void refuse_after_the_end(const ListReaderObject& object, const char* method)
{
    if (object.reader.ended())
        raise(PyExc_ValueError, "ListReader.%s(): the list has ended", method);
}

PyObject* list_reader_feed(PyObject* self, PyObject* data)
{
    return guarded([&] {
        ListReaderObject& object = list_reader_of(self);
        std::optional<ByteView> view;
        const ByteView& bytes = list_bytes(view, data, {"feed", "data"});
        refuse_after_the_end(object, "feed");
        py::list items;
        std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        while (object.reader.next(rest, object.line))
            items.append(line_item(object.line));
        return items.release().ptr();
    });
}

PyObject* list_reader_end(PyObject* self, PyObject*)
{
    return guarded([&] {
        ListReaderObject& object = list_reader_of(self);
        py::list items;
        while (object.reader.end(object.line))
            items.append(line_item(object.line));
        return items.release().ptr();
    });
}

PyObject* list_reader_fail(PyObject* self, PyObject*)
{
    list_reader_of(self).reader.fail();
    Py_RETURN_NONE;
}

// The texts of help(), with the signatures that inspect reads; quenvar.pyi
// carries the same texts, which a test holds it to.
constexpr const char* PARSE_LIST_LINE_DOC = R"(parse_list_line(line, /, *, one_blank=False)
--

The (digest, name) of one list line, without its line end, as the
program reads it: the 48 digest bytes and the name's bytes, unescaped;
None when the line is no digest line, a comment included. With
one_blank, the line is read as a line of a list whose first digest
line had one blank before its name: a blank or `*` after that one is
the name's. Any buffer but a str.)";

constexpr const char* LIST_READER_DOC = R"(ListReader(zero=False, *, max_line=131072)
--

The reader of one digest list, fed its bytes in pieces of any size,
as they are read, with feed(); end() when the list has ended. Each
gives the lines completed so far as (line_number, digest, name), the
digest and name None for a line improperly formatted; empty lines and
comments are passed over. Lines end at a line feed (a CR before it
dropped), or with zero entries at a NUL. A UTF-8 byte-order mark at
the start is skipped, a list that starts with a UTF-16 one is read as
its UTF-8 would be. A line longer than max_line bytes is improperly
formatted. The one-blank rule is the list's: its first digest line
decides.)";

constexpr const char* LIST_READER_FEED_DOC = R"(feed($self, data, /)
--

Takes the next piece of the list (any buffer but a str) and returns
the lines it completed. ValueError once the list has ended.)";

constexpr const char* LIST_READER_END_DOC = R"(end($self, /)
--

The list has ended: returns its last line, if one is left (nothing
after a failure, or a second time). Nothing is read after it.)";

constexpr const char* LIST_READER_FAIL_DOC = R"(fail($self, /)
--

The reading of the list failed: the line being read is dropped, since
a name cut short may name another file, and nothing is read after it.)";

PyMethodDef list_reader_methods[] = {
    {"feed", c_function(list_reader_feed), METH_O, LIST_READER_FEED_DOC},
    {"end", c_function(list_reader_end), METH_NOARGS, LIST_READER_END_DOC},
    {"fail", c_function(list_reader_fail), METH_NOARGS, LIST_READER_FAIL_DOC},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot list_reader_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(list_reader_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(list_reader_dealloc)},
    {Py_tp_methods, list_reader_methods},
    {Py_tp_doc, const_cast<char*>(LIST_READER_DOC)},
    {0, nullptr},
};

PyType_Spec list_reader_spec = {
    "quenvar.ListReader",
    sizeof(ListReaderObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    list_reader_slots,
};

// Made ready when the module is initialised.
void add_list_reader_type(py::module_& module)
{
    if (list_reader_type == nullptr) {
        list_reader_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&list_reader_spec));
        if (list_reader_type == nullptr)
            throw py::error_already_set();
    }
    module.add_object("ListReader", reinterpret_cast<PyObject*>(list_reader_type));
}

// ---------------------------------------------------------------------------

PyMethodDef module_functions[] = {
    {"new", c_function(construct<NEW_NAME>), METH_FASTCALL | METH_KEYWORDS, NEW_DOC},
    {"quenvar384", c_function(construct<QUENVAR384_NAME>), METH_FASTCALL | METH_KEYWORDS, QUENVAR384_DOC},
    {"digest_many", c_function(digest_many), METH_O, DIGEST_MANY_DOC},
    {"decode", c_function(decode), METH_O, DECODE_DOC},
    {"parse_list_line", c_function(parse_list_line), METH_VARARGS | METH_KEYWORDS, PARSE_LIST_LINE_DOC},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

PYBIND11_MODULE(quenvar, module)
{
    // Once per process, however often the module is initialised.
    static const int at_fork = pthread_atfork(nullptr, nullptr, &count_fork_in_child);
    if (at_fork != 0)
        throw std::runtime_error("quenvar: pthread_atfork failed");

    // A function that pybind11 makes (module.def) takes its text as the C
    // ones do, its signature first in the interpreter's convention (see the
    // texts above); pybind11's own signature line, in the stub's terms, would
    // stand before it and hide it from inspect.signature().
    py::options options;
    options.disable_function_signatures();

    module.doc() = MODULE_DOC;
    if (hash_type == nullptr) {
        hash_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&hash_spec));
        if (hash_type == nullptr)
            throw py::error_already_set();
    }
    module.add_object("Hash", reinterpret_cast<PyObject*>(hash_type));
    add_list_reader_type(module);
    if (PyModule_AddFunctions(module.ptr(), module_functions) != 0 || !add_input_functions(module.ptr()))
        throw py::error_already_set();
    module.attr("__version__") = quenvar::version();
}
