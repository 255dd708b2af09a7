// The program's own way in, for Python: digest_file and read_file open and
// read a file exactly as the program does (inputs/input.h), probe tells
// what a name is as the program tells it, walk() is the program's walk of a
// tree, safe while the tree changes, and read_list() the lines of a list as
// check mode reads them. Beside them, the texts of the program's lines: a
// digest in each form, a tagged line's name, a name as a terminal shows it.
// Paths are str, bytes or path-like, their bytes handed to the system as
// they are.
#define PY_SSIZE_T_CLEAN
#include "inputs.h"

#include "input.h"
#include "list_lines.h"
#include "terminal_text.h"
#include "platform.h"
#include "side_by_side.h"
#include "utf8.h"
#include "walk.h"

#include <quenvar/encode.h>
#include <quenvar/list.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using quenvar::platform::Kind;

// The bytes of a path argument, as os.fsencode gives them; null with the
// exception set.
PyObject* path_bytes(PyObject* path)
{
    // PyUnicode_FSConverter takes str, bytes or a path-like object, encodes a str with the
    // filesystem encoding and refuses an embedded NUL with ValueError. It stores a new reference,
    // so whoever gets a non-null result must release it.
    PyObject* bytes = nullptr;
    if (!PyUnicode_FSConverter(path, &bytes))
        return nullptr;
    return bytes;
}

// `bytes` must be a bytes object, as path_bytes returns it, since the PyBytes macros check
// nothing. The result holds its own characters, so callers release `bytes` right afterwards.
std::wstring wide_path(PyObject* bytes)
{
    return quenvar::platform::decode_utf8(
        std::string_view(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))));
}

// Raises the OSError of errno `error` for `path` (FileNotFoundError and the
// others by their errno, as the interpreter's own calls raise them).
PyObject* raise_os_error(int error, PyObject* path, const char* text = nullptr)
{
    // Calling OSError with (errno, text, filename) is what makes Python pick the subclass: ENOENT
    // here comes out as FileNotFoundError with the filename set. Without a `text` of its own the
    // error gets strerror's.
    PyObject* const arguments =
        Py_BuildValue("(isO)", error, text ? text : std::strerror(error), path ? path : Py_None);
    if (arguments) {
        PyErr_SetObject(PyExc_OSError, arguments);
        // PyErr_SetObject took its own reference to the tuple. When building the tuple fails, the
        // exception from that failure is already set, so null is the right result either way.
        Py_DECREF(arguments);
    }
    // The return value is null in every case, so that callers can write `return
    // raise_os_error(...)`.
    return nullptr;
}

// The stop flag that next_done asks for. Being const it stays false, so a batch read from Python
// is not cut short through it.
const std::atomic<bool> never_stopped{false};

// What reading one file came to, without the interpreter lock.
struct FileResult {
    // This counts while `error` is 0; failure_of looks at `error` first.
    quenvar::Reading reading;
    // It also carries ENOMEM from a reading that ran out of memory, and the errno of a descriptor
    // that could not be duplicated or opened as a stream.
    int error = 0;   // of opening the folders below a root
};

// Opens and reads `input` in its turn, as the program's serial run does.
void read_now(quenvar::Input& input, FileResult& result) noexcept
{
    // The caller has given up the interpreter lock, so no Python exception can be set here.
    // Running out of memory becomes an errno in the result, which is raised once the lock is held
    // again.
    try {
        quenvar::read_input(input, quenvar::Turn::Alone, {}, result.reading);
    } catch (const std::bad_alloc&) {
        result.error = ENOMEM;
    }
}

// Reads an open descriptor, left open, as the program reads standard input.
void read_descriptor(int descriptor, FileResult& result) noexcept
{
    // fclose below closes the descriptor under its stream, so the stream is built on a duplicate
    // and the caller's own stays open. The two share one file position: after the read the
    // caller's descriptor stands where the reading stopped.
    const int copy = dup(descriptor);
    // When dup failed, fdopen is not called, so errno still holds dup's reason.
    std::FILE* const stream = copy < 0 ? nullptr : fdopen(copy, "rb");
    if (!stream) {
        // Saved before close, which may set errno itself.
        result.error = errno;
        if (copy >= 0)
            close(copy);
        return;
    }
    // No name is probed for a descriptor, so the kind is set by hand before the read.
    result.reading.kind = Kind::Special;
    try {
        quenvar::read_stream(stream, {}, result.reading);
    } catch (const std::bad_alloc&) {
        result.error = ENOMEM;
    }
    // This closes the duplicate as well, after a good read and after ENOMEM alike.
    std::fclose(stream);
}

// The errno a failed reading stands for, and its text: 0 when it was read.
int failure_of(const FileResult& result, const char*& text)
{
    // A null text tells raise_os_error to use strerror for the errno. The cases below that set a
    // text do so where strerror's wording would say less about what happened.
    text = nullptr;
    // The checks run from the most general failure to the most specific. An error from outside the
    // reading wins, then a finished digest means success, and the kind is looked at last.
    if (result.error)
        return result.error;
    const quenvar::Reading& reading = result.reading;
    if (reading.digested())
        return 0;
    // This comes before the kind, so a file that opened well and broke off while being read gives
    // EIO, whatever it is.
    if (reading.end == quenvar::Reading::End::ReadError) {
        text = "I/O error while reading";
        return EIO;
    }
    switch (reading.kind) {
    case Kind::Directory:
        return EISDIR;
    case Kind::Special:
        text = "Not a regular file";
        return EINVAL;
    case Kind::LinkToNothing:
        text = "Link to nothing";
        return ENOENT;
    default:
        // A failure must not come out as 0, which callers take for success and would then return a
        // digest that was not finished. EIO stands in when no errno was recorded.
        return reading.error ? reading.error : EIO;
    }
}

// digest_file's and read_file's work: the result, or null with an OSError.
PyObject* read_file_result(PyObject* path, PyObject* root, bool special, bool with_size)
{
    FileResult result;
    // A borrowed reference to what the caller passed in, used as the filename of an OSError.
    PyObject* shown = path;
    // An integer is a descriptor when there is no root. With a root it goes on to path_bytes,
    // which refuses it with TypeError. As bool is a subclass of int, True counts as descriptor 1.
    if (PyLong_Check(path) && root == Py_None) {
        const long descriptor = PyLong_AsLong(path);
        // PyLong_AsLong returns -1 both for the number -1 and for a failure, and the pending
        // exception tells them apart. A plain -1 goes on to the range check and raises EBADF.
        if (descriptor == -1 && PyErr_Occurred())
            return nullptr;
        // Checked before the cast to int: where long has 64 bits, 4294967296 would otherwise be
        // cut to 0 and read standard input.
        if (descriptor < 0 || descriptor > INT_MAX)
            return raise_os_error(EBADF, path);
        // Until Py_END_ALLOW_THREADS other Python threads run, so nothing in between may touch a
        // Python object or set an exception.
        Py_BEGIN_ALLOW_THREADS read_descriptor(static_cast<int>(descriptor), result);
        Py_END_ALLOW_THREADS
    } else {
        PyObject* const bytes = path_bytes(path);
        if (!bytes)
            return nullptr;
        quenvar::Input input;
        // `special` decides how the file is opened: Named lets a FIFO, device or socket be read,
        // Listed takes regular files.
        input.source = special ? quenvar::Source::Named : quenvar::Source::Listed;
        input.name = wide_path(bytes);
        Py_DECREF(bytes);
        const bool below_root = root != Py_None;
        std::wstring root_path;
        if (below_root) {
            PyObject* const root_bytes = path_bytes(root);
            if (!root_bytes)
                return nullptr;
            root_path = wide_path(root_bytes);
            Py_DECREF(root_bytes);
        }
        // Both paths were copied into wide strings above, so the code without the lock works on
        // C++ data alone.
        Py_BEGIN_ALLOW_THREADS
        if (below_root)
            result.error = quenvar::find_below(root_path, input.name, input);
        // With an error from find_below there is nothing to open, and skipping the read leaves
        // that errno in the result.
        if (!result.error)
            read_now(input, result);
        Py_END_ALLOW_THREADS
    }
    const char* text = nullptr;
    // The lock is held again here, so the outcome can become an exception.
    if (const int error = failure_of(result, text))
        return raise_os_error(error, shown, text);
    const quenvar::Digest& digest = result.reading.digest;
    PyObject* const digest_bytes =
        PyBytes_FromStringAndSize(reinterpret_cast<const char*>(digest.data()), static_cast<Py_ssize_t>(digest.size()));
    // One return for two cases: digest_file wants the bytes alone, and a null from a failed
    // allocation is passed on with its exception set.
    if (!with_size || !digest_bytes)
        return digest_bytes;
    // "N" hands the reference to the tuple, so digest_bytes is not released here, not even when
    // building the tuple fails.
    return Py_BuildValue("(NK)", digest_bytes, static_cast<unsigned long long>(result.reading.bytes_read));
}

PyObject* digest_file(PyObject*, PyObject* arguments, PyObject* keywords)
{
    // The empty name makes the first parameter positional-only, and the "$" in the format makes
    // those after it keyword-only.
    static const char* names[] = {"", "root", nullptr};
    PyObject* path = nullptr;
    PyObject* root = Py_None;
    // "O" stores borrowed references; the caller's arguments keep both objects alive during the
    // call.
    if (!PyArg_ParseTupleAndKeywords(arguments, keywords, "O|$O:digest_file", const_cast<char**>(names), &path,
                                     &root))
        return nullptr;
    return read_file_result(path, root, false, false);
}

PyObject* read_file(PyObject*, PyObject* arguments, PyObject* keywords)
{
    static const char* names[] = {"", "root", "special", nullptr};
    PyObject* path = nullptr;
    PyObject* root = Py_None;
    // An int and not a bool, because the "p" format writes the argument's truth value through an
    // int pointer.
    int special = 0;
    if (!PyArg_ParseTupleAndKeywords(arguments, keywords, "O|$Op:read_file", const_cast<char**>(names), &path,
                                     &root, &special))
        return nullptr;
    return read_file_result(path, root, special != 0, true);
}

// The files of a batch, read side by side where the engine runs several
// messages faster together (the files a --jobs worker reads), without the
// interpreter lock: each one's FileResult.
void read_side_by_side(std::vector<quenvar::Input>& inputs, const std::vector<int>& opened_below,
                       std::vector<FileResult>& results) noexcept
{
    // Fills the reader with open files, lets it work, then fills it again. `opened_below` and
    // `results` must have one entry for each input. The reader is given pointers into `results`,
    // so that vector must not be resized meanwhile.
    try {
        quenvar::ReadSideBySide reader(quenvar::files_side_by_side());
        std::size_t next = 0;
        // Opening the last file does not end the work. The second condition keeps the loop going
        // until the files still in the reader are done.
        while (next < inputs.size() || !reader.empty()) {
            while (next < inputs.size() && !reader.full()) {
                const std::size_t i = next++;
                // A path whose folders could not be opened takes no place in the reader. Its errno
                // is recorded and the inner loop goes on to the next file, so the free place is
                // still used.
                if (opened_below[i] != 0) {
                    results[i].error = opened_below[i];
                    continue;
                }
                std::FILE* stream = nullptr;
                // When this leaves the stream null, the reason is in the reading, where failure_of
                // finds it later. An open stream is handed to the reader and not closed here.
                quenvar::open_input(inputs[i], quenvar::Turn::Alone, stream, results[i].reading);
                if (stream)
                    reader.add(stream, results[i].reading, &results[i]);
            }
            if (!reader.empty())
                reader.next_done(never_stopped);
        }
    } catch (const std::bad_alloc&) {
        // Files that were half read or not reached have no digest and get ENOMEM. Those finished
        // before memory ran out keep their result.
        for (FileResult& result : results)
            if (!result.reading.digested())
                result.error = ENOMEM;
    }
}

PyObject* read_files(PyObject*, PyObject* arguments, PyObject* keywords)
{
    static const char* names[] = {"", "root", nullptr};
    PyObject* paths = nullptr;
    PyObject* root = Py_None;
    if (!PyArg_ParseTupleAndKeywords(arguments, keywords, "O|$O:read_files", const_cast<char**>(names), &paths,
                                     &root))
        return nullptr;
    std::wstring root_path;
    if (root != Py_None) {
        PyObject* const bytes = path_bytes(root);
        if (!bytes)
            return nullptr;
        root_path = wide_path(bytes);
        Py_DECREF(bytes);
    }
    // A list or tuple comes back as itself, another iterable is gathered into a new list. Either
    // way it is a new reference, released below, and the message is for the TypeError of something
    // that cannot be iterated.
    PyObject* const sequence = PySequence_Fast(paths, "read_files() argument must be an iterable of paths");
    if (!sequence)
        return nullptr;
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence);
    std::vector<quenvar::Input> inputs(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        // The item itself is borrowed from the sequence; the bytes made from it are a new
        // reference.
        PyObject* const bytes = path_bytes(PySequence_Fast_GET_ITEM(sequence, i));
        if (!bytes) {
            Py_DECREF(sequence);
            return nullptr;
        }
        inputs[static_cast<std::size_t>(i)].source = quenvar::Source::Listed;
        inputs[static_cast<std::size_t>(i)].name = wide_path(bytes);
        Py_DECREF(bytes);
    }
    // All names are copied by now, so the sequence can go before the lock is given up.
    Py_DECREF(sequence);
    // Both vectors run parallel to `inputs` and get their full size here, because the reader will
    // hold pointers into `results`. A 0 in `opened_below` means that nothing went wrong below the
    // root.
    std::vector<FileResult> results(inputs.size());
    std::vector<int> opened_below(inputs.size(), 0);
    const bool below_root = root != Py_None;
    Py_BEGIN_ALLOW_THREADS
    if (below_root) {
        // Passed to every call so that find_below can reuse the folder held from the path before.
        // It goes out of scope before the files are read.
        quenvar::FolderBelow held;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            // A copy, because find_below writes to the same input that the name comes from.
            const std::wstring below = inputs[i].name;
            opened_below[i] = quenvar::find_below(root_path, below, inputs[i], &held);
        }
    }
    read_side_by_side(inputs, opened_below, results);
    Py_END_ALLOW_THREADS
    PyObject* const list = PyList_New(count);
    // The new list starts with empty slots, which are filled by index below.
    if (!list)
        return nullptr;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const char* text = nullptr;
        const int error = failure_of(results[i], text);
        const quenvar::Reading& reading = results[i].reading;
        // A failed file gives a plain int in its place and does not raise, so one bad path does
        // not lose the rest of the batch. The caller tells the two by type: int for an errno,
        // tuple for a result.
        PyObject* const item =
            error ? PyLong_FromLong(error)
                  : Py_BuildValue("(y#K)", reinterpret_cast<const char*>(reading.digest.data()),
                                  static_cast<Py_ssize_t>(reading.digest.size()),
                                  static_cast<unsigned long long>(reading.bytes_read));
        // Releasing a partly filled list is fine, as its deallocation skips the slots that are
        // still empty.
        if (!item) {
            Py_DECREF(list);
            return nullptr;
        }
        // PyList_SET_ITEM takes over the reference, so the item is not released here.
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

PyObject* files_side_by_side(PyObject*, PyObject*)
{
    return PyLong_FromSize_t(quenvar::files_side_by_side());
}

// These strings are part of what Python callers compare against, as PROBE_DOC lists them. The
// switch has no default label, so a compiler that warns about missing enumerators points here when
// Kind grows.
const char* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::Regular:
        return "regular";
    case Kind::Directory:
        return "directory";
    case Kind::Special:
        return "special";
    case Kind::LinkToNothing:
        return "link-to-nothing";
    case Kind::Failed:
        break;
    }
    return "failed";
}

PyObject* probe(PyObject*, PyObject* path)
{
    // With METH_O the function gets its one argument directly, not in a tuple.
    PyObject* const bytes = path_bytes(path);
    if (!bytes)
        return nullptr;
    const std::wstring name = wide_path(bytes);
    Py_DECREF(bytes);
    quenvar::platform::Probe found;
    Py_BEGIN_ALLOW_THREADS found = quenvar::platform::probe(name.c_str());
    Py_END_ALLOW_THREADS
    const long long number = found.kind == Kind::Regular ? found.size : found.error;
    // The number is a size for a regular file and the probe's error field for all other kinds.
    return Py_BuildValue("(sL)", kind_name(found.kind), number);
}

// ---- walk -----------------------------------------------------------------

struct WalkObject {
    // PyObject_New gives raw memory and runs no C++ constructor, so walk() must set every field,
    // and the atomic has to be constructed and destroyed by hand.
    PyObject_HEAD
    quenvar::TreeWalk* walk;
    // Counted in wide characters, as the found names are, not in bytes: a root named "é" has
    // length 1 here though it takes two bytes in UTF-8.
    std::size_t root_length;   // of the root's path, for the names below it
    bool text;                 // the root was a str: paths are too
    std::atomic<bool> running; // next() on another thread, without the interpreter lock
};

// Set by add_input_functions before walk() can be called, and kept from then on.
PyTypeObject* walk_type = nullptr;

// The str form undoes what os.fsencode does, so a path from the walk can be given back to the
// other functions. The result is a new reference, or null with the exception set.
PyObject* path_object(const std::wstring& path, bool text)
{
    const std::string bytes = quenvar::platform::encode_utf8(path);
    if (text)
        return PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
    return PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
}

// The part of a found path below the root, as a worker's find_below takes it.
std::wstring below_root(const std::wstring& path, std::size_t root_length)
{
    // The limit keeps substr from throwing on a path shorter than the root. For root "data" and
    // path "data/sub/a", start goes from 4 over the separator to 5 and leaves "sub/a". For root
    // "data/" it is 5 at once. The root itself gives an empty string.
    std::size_t start = std::min(root_length, path.size());
    while (start < path.size() && quenvar::platform::is_path_separator(path[start]))
        ++start;
    return path.substr(start);
}

const char* found_kind(const quenvar::FoundInput& found)
{
    // Asked first, so that the switch sorts just what is no file. Its default stands for a
    // directory that could not be read.
    if (found.is_file())
        return "file";
    switch (found.input.listed) {
    case Kind::Special:
        return "special";
    case Kind::LinkToNothing:
        return "link-to-nothing";
    default:
        return "unreadable";
    }
}

PyObject* walk_next(PyObject* self)
{
    WalkObject& object = *reinterpret_cast<WalkObject*>(self);
    // For an iterator's next, null without an exception means the end.
    if (!object.walk)
        return nullptr;
    // The exchange sets the flag and tells its old value in one step, so of two threads one gets
    // in. The one refused leaves the flag alone, since it belongs to the thread still walking.
    if (object.running.exchange(true)) {
        PyErr_SetString(PyExc_ValueError, "walk already executing");
        return nullptr;
    }
    quenvar::FoundInput found;
    bool more = false;
    long long number = 0;
    int error = 0;
    Py_BEGIN_ALLOW_THREADS
    try {
        more = object.walk->next(found);
        if (more && found.is_file()) {
            // The size is asked for by the entry's name within its open directory. If the entry is
            // no longer a regular file by now, or cannot be probed, the number is -1 and the walk
            // goes on.
            const quenvar::platform::Probe size = quenvar::platform::probe(*found.input.directory, found.input.entry);
            number = size.kind == Kind::Regular ? size.size : -1;
        } else if (more) {
            number = found.error;
        }
        // Let go here, while the lock is still released, and not when `found` goes out of scope at
        // the return.
        found.input.directory.reset();
    } catch (const std::bad_alloc&) {
        // Caught inside the block: an exception leaving it would skip Py_END_ALLOW_THREADS, and
        // this thread would go on without the lock.
        error = ENOMEM;
    }
    Py_END_ALLOW_THREADS
    object.running = false;
    if (error) {
        PyErr_NoMemory();
        return nullptr;
    }
    if (!more)
        return nullptr;
    PyObject* const path = path_object(found.input.name, object.text);
    PyObject* const relative = path_object(below_root(found.input.name, object.root_length), object.text);
    // Either of the two may have failed, so both are released with the form that accepts null.
    if (!path || !relative) {
        Py_XDECREF(path);
        Py_XDECREF(relative);
        return nullptr;
    }
    // "N" gives both path references to the tuple.
    return Py_BuildValue("(NNsL)", path, relative, found_kind(found), number);
}

void walk_dealloc(PyObject* self)
{
    // Read before the memory is freed. An instance of a type made by PyType_FromSpec holds a
    // reference to that type, and it is released last, when nothing uses the type any more.
    PyTypeObject* const type = Py_TYPE(self);
    WalkObject& object = *reinterpret_cast<WalkObject*>(self);
    delete object.walk;
    object.running.~atomic();
    PyObject_Free(self);
    Py_DECREF(type);
}

PyObject* walk_iter(PyObject* self)
{
    // Iterators return themselves, as a new reference. It touches no field of its own type, which
    // is why list_slots can use it too.
    Py_INCREF(self);
    return self;
}

PyObject* walk(PyObject*, PyObject* root)
{
    // Resolves a path-like object to its str or bytes first, so that a pathlib.Path counts as text
    // and the walk yields str paths for it.
    PyObject* const given = PyOS_FSPath(root);
    if (!given)
        return nullptr;
    const bool text = PyUnicode_Check(given);
    PyObject* const bytes = path_bytes(given);
    Py_DECREF(given);
    if (!bytes)
        return nullptr;
    std::wstring root_path = wide_path(bytes);
    Py_DECREF(bytes);
    WalkObject* const object = PyObject_New(WalkObject, walk_type);
    if (!object)
        return nullptr;
    // Constructed before anything that can fail, because walk_dealloc destroys it whenever the
    // object is released.
    new (&object->running) std::atomic<bool>(false);
    // Taken before root_path is moved into the TreeWalk below, which may leave it empty.
    object->root_length = root_path.size();
    object->text = text;
    try {
        object->walk = new quenvar::TreeWalk(std::move(root_path));
    } catch (const std::bad_alloc&) {
        // The field still holds whatever was in the raw memory. Null makes the delete in
        // walk_dealloc do nothing.
        object->walk = nullptr;
        Py_DECREF(object);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(object);
}

// ---- lists ----------------------------------------------------------------

struct ListObject {
    PyObject_HEAD
    std::FILE* stream;            // null once the list has ended
    // Null is the sign that list_next goes by: after close_list every further call just ends.
    quenvar::ListLines* lines;
    // A reference of the object's own, None for standard input.
    PyObject* name;               // for the errors
    std::atomic<bool> running;    // next() on another thread, without the interpreter lock
};

PyTypeObject* list_type = nullptr;

void close_list(ListObject& object) noexcept
{
    // The lines read from the stream, so they go first. Both pointers are then cleared, since this
    // runs at the end of the list and again when the object is deallocated.
    delete object.lines;
    object.lines = nullptr;
    quenvar::close_input(object.stream);
    object.stream = nullptr;
}

PyObject* list_line_object(const quenvar::ListLine& line)
{
    // A badly formed line keeps its number and gets None twice, so the caller can report it and go
    // on.
    if (!line.entry)
        return Py_BuildValue("(KOO)", static_cast<unsigned long long>(line.number), Py_None, Py_None);
    // "y#" takes a pointer with a length, so zero bytes within a digest are kept. The lengths must
    // be Py_ssize_t, which is what PY_SSIZE_T_CLEAN at the top asks for.
    return Py_BuildValue("(Ky#y#)", static_cast<unsigned long long>(line.number),
                         reinterpret_cast<const char*>(line.entry->digest.data()),
                         static_cast<Py_ssize_t>(line.entry->digest.size()), line.entry->name.data(),
                         static_cast<Py_ssize_t>(line.entry->name.size()));
}

PyObject* list_next(PyObject* self)
{
    ListObject& object = *reinterpret_cast<ListObject*>(self);
    if (!object.lines)
        return nullptr;
    // The same guard as in walk_next: while one thread reads without the lock, a second call gets
    // ValueError and does not touch the lines.
    if (object.running.exchange(true)) {
        PyErr_SetString(PyExc_ValueError, "read_list already executing");
        return nullptr;
    }
    quenvar::ListLine line;
    quenvar::ListLines::Next next = quenvar::ListLines::Next::Ended;
    bool out_of_memory = false;
    Py_BEGIN_ALLOW_THREADS
    try {
        next = object.lines->next(line);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    }
    Py_END_ALLOW_THREADS
    object.running = false;
    // Checked before `next`, which still has its first value Ended in this case and would pass for
    // the end of the list. The list is not closed here.
    if (out_of_memory)
        return PyErr_NoMemory();
    if (next == quenvar::ListLines::Next::Line)
        return list_line_object(line);
    // Reached at the end and on a read error. The file is closed at once and not when the object
    // happens to be released.
    close_list(object);
    // The error is raised a single time; the lines are gone now, so a later call ends the
    // iteration quietly.
    if (next == quenvar::ListLines::Next::Failed)
        return raise_os_error(EIO, object.name, "I/O error while reading");
    return nullptr;
}

void list_dealloc(PyObject* self)
{
    PyTypeObject* const type = Py_TYPE(self);
    ListObject& object = *reinterpret_cast<ListObject*>(self);
    // Closes the file of a list that was dropped before its end.
    close_list(object);
    Py_XDECREF(object.name);
    object.running.~atomic();
    PyObject_Free(self);
    Py_DECREF(type);
}

// A list is opened as the program opens one: a file (a FIFO too, whose open
// waits for its writer), or standard input for None.
PyObject* read_list(PyObject*, PyObject* arguments, PyObject* keywords)
{
    static const char* names[] = {"", "zero", nullptr};
    PyObject* path = nullptr;
    int zero = 0;
    if (!PyArg_ParseTupleAndKeywords(arguments, keywords, "O|$p:read_list", const_cast<char**>(names), &path, &zero))
        return nullptr;
    quenvar::Input input;
    // The default for None; a path replaces it with Named below, which is what lets a FIFO be
    // opened.
    input.source = quenvar::Source::StandardInput;
    if (path != Py_None) {
        PyObject* const bytes = path_bytes(path);
        if (!bytes)
            return nullptr;
        input.source = quenvar::Source::Named;
        input.name = wide_path(bytes);
        Py_DECREF(bytes);
    }
    std::FILE* stream = nullptr;
    quenvar::Reading opening;
    // The open of a FIFO can wait for long, and the other Python threads must be able to run
    // meanwhile.
    Py_BEGIN_ALLOW_THREADS quenvar::open_input(input, quenvar::Turn::Alone, stream, opening);
    Py_END_ALLOW_THREADS
    if (!stream) {
        FileResult result;
        result.reading = opening;
        const char* text = nullptr;
        return raise_os_error(failure_of(result, text), path, text);
    }
    ListObject* const object = PyObject_New(ListObject, list_type);
    if (!object) {
        // No object owns the stream yet, so it has to be closed by hand here. From the assignment
        // below on, list_dealloc does it.
        quenvar::close_input(stream);
        return nullptr;
    }
    new (&object->running) std::atomic<bool>(false);
    object->stream = stream;
    // Every field gets a value before the allocation that may throw, because list_dealloc reads
    // them all.
    object->lines = nullptr;
    object->name = path;
    // `path` is borrowed from the arguments, and the iterator outlives this call.
    Py_INCREF(path);
    try {
        object->lines = new quenvar::ListLines(stream, zero != 0);
    } catch (const std::bad_alloc&) {
        // This runs list_dealloc, which closes the stream and releases the name.
        Py_DECREF(object);
        return PyErr_NoMemory();
    }
    return reinterpret_cast<PyObject*>(object);
}

// ---- the texts of the program's lines ----------------------------------------

PyObject* encode(PyObject*, PyObject* arguments, PyObject* keywords)
{
    static const char* names[] = {"", "form", nullptr};
    // "y*" locks the buffer of the caller's object, so each way out after parsing has to release
    // it.
    Py_buffer digest;
    const char* form = "hex";
    if (!PyArg_ParseTupleAndKeywords(arguments, keywords, "y*|s:encode", const_cast<char**>(names), &digest, &form))
        return nullptr;
    const std::string_view chosen = form;
    // "hex" and "lower" share format 0 and differ in the flag passed to encode_digest. An unknown
    // word also lands on 0, so the next check must sort it out: "base32" gives 0, is neither of
    // the two, and raises ValueError.
    const int format = chosen == "base64" ? 1 : chosen == "base85" ? 2 : 0;
    if (format == 0 && chosen != "hex" && chosen != "lower") {
        PyBuffer_Release(&digest);
        PyErr_Format(PyExc_ValueError, "encode() argument 'form' must be hex, lower, base64 or base85, not '%s'", form);
        return nullptr;
    }
    std::string text;
    try {
        text = quenvar::encode_digest(format, chosen == "lower", static_cast<const std::uint8_t*>(digest.buf),
                                      static_cast<std::size_t>(digest.len));
    } catch (const std::bad_alloc&) {
        PyBuffer_Release(&digest);
        return PyErr_NoMemory();
    }
    // The text is a string of its own, so the buffer is not needed for the result.
    PyBuffer_Release(&digest);
    return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* tagged_name(PyObject*, PyObject* name)
{
    // Only bytes are taken and nothing is converted, so the name is exactly what the caller holds.
    // PyBytes_AS_STRING below relies on this check.
    if (!PyBytes_Check(name)) {
        PyErr_Format(PyExc_TypeError, "tagged_name() argument must be bytes, not '%s'", Py_TYPE(name)->tp_name);
        return nullptr;
    }
    const quenvar::TaggedName<char> tagged = quenvar::tagged_name(
        std::string_view(PyBytes_AS_STRING(name), static_cast<std::size_t>(PyBytes_GET_SIZE(name))));
    // "y#" copies the text, and "O" adds a reference to the True or False it is given.
    return Py_BuildValue("(y#O)", tagged.text.data(), static_cast<Py_ssize_t>(tagged.text.size()),
                         tagged.escaped ? Py_True : Py_False);
}

PyObject* shown_on_terminal(PyObject*, PyObject* name)
{
    if (!PyBytes_Check(name)) {
        PyErr_Format(PyExc_TypeError, "shown_on_terminal() argument must be bytes, not '%s'", Py_TYPE(name)->tp_name);
        return nullptr;
    }
    std::string shown;
    try {
        const std::wstring text = quenvar::platform::decode_utf8(
            std::string_view(PyBytes_AS_STRING(name), static_cast<std::size_t>(PyBytes_GET_SIZE(name))));
        // Built apart from the input because one character can become several: a tab between two
        // letters makes three characters into four, the tab turning into a backslash and a "t".
        std::wstring escaped;
        for (const wchar_t character : text)
            quenvar::platform::show_on_terminal(character, quenvar::platform::code_on_terminal(character),
                                                [&](wchar_t shown_character) { escaped.push_back(shown_character); });
        shown = quenvar::platform::encode_utf8(escaped);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    return PyBytes_FromStringAndSize(shown.data(), static_cast<Py_ssize_t>(shown.size()));
}

// The texts of help(), as module.cpp's: each starts with the signature that
// inspect.signature() reads, and quenvar.pyi carries the same.
constexpr const char* DIGEST_FILE_DOC = "digest_file(path, /, *, root=None)\n--\n" R"(
The 48-byte digest of the file at path, opened and read as the program
opens a listed file: a regular file (or a link to one) only; a FIFO, a
device or a socket is never opened. A failure raises OSError with the
errno and the name: FileNotFoundError, IsADirectoryError, PermissionError
and so on; EINVAL for what is no regular file, EIO for a read error.
With root, path is below that directory and is opened as the program's
walk of root opens what it finds: through no link to a directory.)";

// Python splits the signature from the help text at ")", a line of "--" and an empty line. The
// line break right after the raw string's opening parenthesis makes that empty line, so the text
// must not start on the same line.
constexpr const char* READ_FILE_DOC = "read_file(path, /, *, root=None, special=False)\n--\n" R"(
(digest, bytes read) of the file at path, as digest_file() opens it. With
special, a FIFO, device or socket is read too, as the program reads one
named on its command line (the open of a FIFO waits for its writer). path
may be an open file descriptor, which is read to its end and left open.)";

constexpr const char* PROBE_DOC = "probe(path, /)\n--\n" R"(
(kind, number): what path names, as the program tells it with one status
call through links. kind is "regular" (number: its size), "directory",
"special" (a FIFO, device or socket), "link-to-nothing" or "failed"
(number: the errno).)";

constexpr const char* WALK_DOC = "walk(root, /)\n--\n" R"(
The program's walk of the directory root: an iterator of (path, below,
kind, number) in the program's order (depth first, each directory's
names by their bytes). path is root and the names below it, as the
program prints it; below is the part under root, which read_file() and
digest_file() take with root=. kind is "file" (number: its size, or -1),
"special" or "link-to-nothing" (passed over, as the program warns of
them), or "unreadable" (a directory that could not be read, number: the
errno; root itself too). No link to a directory is followed, nor a
directory that became a link while it was walked. Paths are str when root
is, else bytes.)";

constexpr const char* READ_LIST_DOC = "read_list(path, /, *, zero=False)\n--\n" R"(
The lines of the digest list at path (None: standard input), opened and
read as the program's check mode opens and reads a list (a FIFO too, its
open waiting for its writer): an iterator of (line_number, digest, name),
digest and name None for a line improperly formatted; empty lines and
comments are passed over. With zero, entries end with NUL. A list that
cannot be opened raises OSError with its errno (IsADirectoryError for a
directory); a read error raises OSError EIO, the entry being read dropped.)";

// The signature has no "*", matching the format string in encode(), which has no "$": form may be
// given by position or by keyword.
constexpr const char* ENCODE_DOC = "encode(digest, /, form='hex')\n--\n" R"(
The text of a digest (any bytes) as the program prints it, as bytes: form
"hex" (upper case, the program's default), "lower", "base64" or "base85".)";

constexpr const char* TAGGED_NAME_DOC = "tagged_name(name, /)\n--\n" R"(
(text, escaped): the name as a tagged line holds it, and whether that line
starts with the backslash that marks an escaped name (a name with a line
feed or a carriage return, its backslashes doubled).)";

constexpr const char* SHOWN_ON_TERMINAL_DOC = "shown_on_terminal(name, /)\n--\n" R"(
The bytes of a name as the program writes it to a terminal: its control
characters (C0, DEL, C1, and the bytes 0x80..0x9F of a name that is no
UTF-8) escaped as \t, \n, \r, \e or \xNN, so that no name moves the cursor
or hides text.)";

constexpr const char* READ_FILES_DOC = "read_files(paths, /, *, root=None)\n--\n" R"(
What read_file() gives for each of many paths, in their order, the files
read side by side where the engine runs several messages faster together
(as the program's --jobs workers read them): (digest, bytes read), or the
errno of a failure (as read_file() would raise it). With root, the paths are
below that directory, as for read_file(); the folders they share are opened
once.)";

constexpr const char* FILES_SIDE_BY_SIDE_DOC = "files_side_by_side()\n--\n" R"(
How many files read_files() reads side by side on this machine, as each of
the program's --jobs workers does: 4 where the processor has AVX2 or
AVX-512, 3 on 32-bit x86 with SSE2 alone, else 1.)";

// The flags must fit each function's parameters: with METH_KEYWORDS it is called with three,
// otherwise with two. The casts go through void (*)() to keep compilers from warning about the
// differing type. Python keeps pointers into this table, so it must last as long as the functions
// do, and the null entry ends it.
PyMethodDef input_functions[] = {
    {"digest_file", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&digest_file)),
     METH_VARARGS | METH_KEYWORDS, DIGEST_FILE_DOC},
    {"read_file", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&read_file)),
     METH_VARARGS | METH_KEYWORDS, READ_FILE_DOC},
    {"read_files", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&read_files)),
     METH_VARARGS | METH_KEYWORDS, READ_FILES_DOC},
    {"files_side_by_side", &files_side_by_side, METH_NOARGS, FILES_SIDE_BY_SIDE_DOC},
    {"probe", &probe, METH_O, PROBE_DOC},
    {"walk", &walk, METH_O, WALK_DOC},
    {"read_list", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&read_list)),
     METH_VARARGS | METH_KEYWORDS, READ_LIST_DOC},
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&encode)), METH_VARARGS | METH_KEYWORDS,
     ENCODE_DOC},
    {"tagged_name", &tagged_name, METH_O, TAGGED_NAME_DOC},
    {"shown_on_terminal", &shown_on_terminal, METH_O, SHOWN_ON_TERMINAL_DOC},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot walk_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(walk_dealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(walk_iter)},
    {Py_tp_iternext, reinterpret_cast<void*>(walk_next)},
    {Py_tp_doc, const_cast<char*>("The program's walk of a tree; made by walk().")},
    {0, nullptr},
};

// There is no slot for creating instances; they come from read_list(), which fills the fields.
PyType_Slot list_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(list_dealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(walk_iter)},
    {Py_tp_iternext, reinterpret_cast<void*>(list_next)},
    {Py_tp_doc, const_cast<char*>("The lines of a digest list; made by read_list().")},
    {0, nullptr},
};

// The size must be that of the struct which PyObject_New is used with. Instantiation from Python
// is disallowed because such an object would have no stream and no lines. Without the garbage
// collection flag, PyObject_New and PyObject_Free are the matching pair.
PyType_Spec list_spec = {
    "quenvar.ListLines",
    sizeof(ListObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    list_slots,
};

PyType_Spec walk_spec = {
    "quenvar.Walk",
    sizeof(WalkObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    walk_slots,
};

} // namespace

// Makes the two types and then adds the functions, so that walk() and read_list() find their type
// ready. Returns false with the Python exception set.
bool add_input_functions(PyObject* module)
{
    // The types are shared by the whole process. A further call, or one after a failure halfway,
    // keeps a type that already exists.
    if (!walk_type) {
        walk_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&walk_spec));
        if (!walk_type)
            return false;
    }
    if (!list_type) {
        list_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&list_spec));
        if (!list_type)
            return false;
    }
    return PyModule_AddFunctions(module, input_functions) == 0;
}
