/*
 * Layers a file layer over SQLite's default one so that runs of adjacent writes reach the file as
 * single large writes. Each open file is a GatheringFile with the default layer's own file placed
 * right behind it in the same allocation. A write that continues the buffered run is only copied
 * into it. Any other write, and the file operations that pass true to forward, first hand the
 * buffered run to the default layer in one write. Every operation that is not on a file goes
 * straight to the default layer, which is kept in the layer's pAppData.
 */
#include "db/gathered_writes.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace qorvane {

namespace {

// The system's write may not take more than 128 KiB at once; 64 KiB is 16
// pages of the usual size.
constexpr int gathered_bytes = 64 * 1024;

// base must stay the first member: SQLite hands back a pointer to it, and gathering() reads that
// same address as the whole struct. The buffered run covers pending_length bytes from file offset
// pending_offset, and the buffer itself holds gathered_bytes bytes.
struct GatheringFile {
    sqlite3_file base;       // what SQLite sees: this layer's methods
    sqlite3_file* real;      // the system layer's file, right after this struct
    char* pending;           // bytes written but not yet passed on
    sqlite3_int64 pending_offset;
    int pending_length;
};

// pAppData is set to the default layer by make_layer, so every method reaches the layer it wraps
// through this cast.
sqlite3_vfs* system_layer(sqlite3_vfs* layer) { return static_cast<sqlite3_vfs*>(layer->pAppData); }
GatheringFile* gathering(sqlite3_file* file) { return reinterpret_cast<GatheringFile*>(file); }

// Where the system layer's file lies behind this layer's struct, aligned for it.
constexpr std::size_t real_file_offset = (sizeof(GatheringFile) + 15) / 16 * 16;
// The table the default layer's xOpen installed on the real file.
const sqlite3_io_methods& real_methods(GatheringFile* file) { return *file->real->pMethods; }

// Hands the whole buffered run to the default layer in one write; an empty buffer costs nothing.
int pass_on(GatheringFile* file) {
    if (file->pending_length == 0)
        return SQLITE_OK;
    // The length is cleared before the write is tried, so the buffer counts as empty afterwards
    // whatever the write returns.
    int length = std::exchange(file->pending_length, 0);
    return real_methods(file).xWrite(file->real, file->pending, length, file->pending_offset);
}

// The real file is closed and the buffer freed even when passing on the run fails; that failure
// wins over the close's result.
int close_file(sqlite3_file* handle) {
    auto* file = gathering(handle);
    int passed = pass_on(file);
    int closed = real_methods(file).xClose(file->real);
    sqlite3_free(file->pending);
    return passed != SQLITE_OK ? passed : closed;
}

// Calls the system layer's method on the real file, with the gathered bytes
// passed on first when `after_pending` says so.
template <auto Method, typename... Arguments>
int forward(sqlite3_file* handle, bool after_pending, Arguments... arguments) {
    // Method is a pointer to a member of the default layer's method table, so one template serves
    // each operation, with the argument list forwarded unchanged.
    auto* file = gathering(handle);
    if (after_pending) {
        if (int passed = pass_on(file); passed != SQLITE_OK)
            return passed;
    }
    return (real_methods(file).*Method)(file->real, arguments...);
}

// Bytes still waiting in the buffer are written first, so a read sees everything written before
// it.
int read_file(sqlite3_file* handle, void* bytes, int length, sqlite3_int64 offset) {
    return forward<&sqlite3_io_methods::xRead>(handle, true, bytes, length, offset);
}

// For example, with 4096 bytes pending at offset 8192, a 4096-byte write at 12288 continues the
// run and only grows it to 8192 bytes. Sixteen such pages fill the 64 KiB buffer, and the next
// page then starts a new run.
int write_file(sqlite3_file* handle, const void* bytes, int length, sqlite3_int64 offset) {
    auto* file = gathering(handle);
    bool continues = file->pending_length > 0 && offset == file->pending_offset + file->pending_length;
    // The limit is inclusive, so a run may fill the buffer exactly.
    if (continues && file->pending_length + length <= gathered_bytes) {
        std::memcpy(file->pending + file->pending_length, bytes, static_cast<std::size_t>(length));
        file->pending_length += length;
        return SQLITE_OK;
    }
    // A write too large for the buffer passes on the older run and then goes through directly,
    // leaving the buffer empty.
    if (length > gathered_bytes)
        return forward<&sqlite3_io_methods::xWrite>(handle, true, bytes, length, offset);
    // The older run must reach the file before the buffer is reused; if that fails, the new write
    // is not taken either.
    if (int passed = pass_on(file); passed != SQLITE_OK)
        return passed;
    std::memcpy(file->pending, bytes, static_cast<std::size_t>(length));
    file->pending_offset = offset;
    file->pending_length = length;
    return SQLITE_OK;
}

int truncate_file(sqlite3_file* handle, sqlite3_int64 size) {
    return forward<&sqlite3_io_methods::xTruncate>(handle, true, size);
}
int sync_file(sqlite3_file* handle, int flags) { return forward<&sqlite3_io_methods::xSync>(handle, true, flags); }
int file_size(sqlite3_file* handle, sqlite3_int64* size) {
    return forward<&sqlite3_io_methods::xFileSize>(handle, true, size);
}
// Taking a lock, checking the reserved lock, and the sector and device queries pass false and
// leave the buffered run where it is.
int lock_file(sqlite3_file* handle, int level) { return forward<&sqlite3_io_methods::xLock>(handle, false, level); }
// Passing the run on first puts the bytes in the file before the lock that covered them is
// released.
int unlock_file(sqlite3_file* handle, int level) { return forward<&sqlite3_io_methods::xUnlock>(handle, true, level); }
int check_reserved_lock(sqlite3_file* handle, int* reserved) {
    return forward<&sqlite3_io_methods::xCheckReservedLock>(handle, false, reserved);
}
int file_control(sqlite3_file* handle, int operation, void* argument) {
    return forward<&sqlite3_io_methods::xFileControl>(handle, true, operation, argument);
}
int sector_size(sqlite3_file* handle) { return forward<&sqlite3_io_methods::xSectorSize>(handle, false); }
int device_characteristics(sqlite3_file* handle) {
    return forward<&sqlite3_io_methods::xDeviceCharacteristics>(handle, false);
}

// Version 1: no shared memory and no memory-mapped reads, so every byte goes
// through the methods above.
sqlite3_io_methods make_methods() {
    // Value-initialising leaves every member that is not set below null.
    sqlite3_io_methods methods{};
    methods.iVersion = 1;
    methods.xClose = close_file;
    methods.xRead = read_file;
    methods.xWrite = write_file;
    methods.xTruncate = truncate_file;
    methods.xSync = sync_file;
    methods.xFileSize = file_size;
    methods.xLock = lock_file;
    methods.xUnlock = unlock_file;
    methods.xCheckReservedLock = check_reserved_lock;
    methods.xFileControl = file_control;
    methods.xSectorSize = sector_size;
    methods.xDeviceCharacteristics = device_characteristics;
    return methods;
}

// Built once; every opened file points at this same table.
const sqlite3_io_methods gathering_methods = make_methods();

int open_file(sqlite3_vfs* layer, const char* name, sqlite3_file* handle, int flags, int* opened_flags) {
    auto* file = gathering(handle);
    // SQLite allocated szOsFile bytes for the handle, which make_layer sized to hold the default
    // layer's file at this offset.
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + real_file_offset);
    file->pending_length = 0;
    file->pending_offset = 0;
    handle->pMethods = nullptr;  // SQLite closes nothing of a failed open
    // Each open file owns one buffer of gathered_bytes, freed again only by close_file or by a
    // failed open.
    file->pending = static_cast<char*>(sqlite3_malloc(gathered_bytes));
    if (!file->pending)
        return SQLITE_NOMEM;
    int code = system_layer(layer)->xOpen(system_layer(layer), name, file->real, flags, opened_flags);
    if (code != SQLITE_OK) {
        // The default layer may leave methods on a file whose open failed, and such a file still
        // needs its close.
        if (file->real->pMethods)
            file->real->pMethods->xClose(file->real);
        sqlite3_free(file->pending);
        return code;
    }
    // Methods are set only on success, so SQLite calls close_file, which frees the buffer, only
    // for files that opened.
    handle->pMethods = &gathering_methods;
    return SQLITE_OK;
}

// Everything but the files themselves is the system layer's.
int delete_file(sqlite3_vfs* layer, const char* name, int sync_folder) {
    return system_layer(layer)->xDelete(system_layer(layer), name, sync_folder);
}
int access_file(sqlite3_vfs* layer, const char* name, int flags, int* result) {
    return system_layer(layer)->xAccess(system_layer(layer), name, flags, result);
}
int full_path(sqlite3_vfs* layer, const char* name, int size, char* result) {
    return system_layer(layer)->xFullPathname(system_layer(layer), name, size, result);
}
void* open_library(sqlite3_vfs* layer, const char* name) {
    return system_layer(layer)->xDlOpen(system_layer(layer), name);
}
void library_error(sqlite3_vfs* layer, int size, char* message) {
    system_layer(layer)->xDlError(system_layer(layer), size, message);
}
void (*library_symbol(sqlite3_vfs* layer, void* library, const char* symbol))(void) {
    return system_layer(layer)->xDlSym(system_layer(layer), library, symbol);
}
void close_library(sqlite3_vfs* layer, void* library) { system_layer(layer)->xDlClose(system_layer(layer), library); }
int randomness(sqlite3_vfs* layer, int size, char* bytes) {
    return system_layer(layer)->xRandomness(system_layer(layer), size, bytes);
}
int sleep_for(sqlite3_vfs* layer, int microseconds) {
    return system_layer(layer)->xSleep(system_layer(layer), microseconds);
}
int current_time(sqlite3_vfs* layer, double* now) {
    return system_layer(layer)->xCurrentTime(system_layer(layer), now);
}
int last_error(sqlite3_vfs* layer, int size, char* message) {
    return system_layer(layer)->xGetLastError(system_layer(layer), size, message);
}
int current_time_int64(sqlite3_vfs* layer, sqlite3_int64* now) {
    return system_layer(layer)->xCurrentTimeInt64(system_layer(layer), now);
}

constexpr const char* layer_name = "qorvane-gathered-writes";

// A null name finds the default layer at the time of the first call.
sqlite3_vfs make_layer() {
    sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
    sqlite3_vfs layer{};
    layer.iVersion = 2;
    // For example, with a 48-byte offset and a default file of 120 bytes, SQLite allocates 168
    // bytes per file.
    layer.szOsFile = static_cast<int>(real_file_offset) + system->szOsFile;
    layer.mxPathname = system->mxPathname;
    layer.zName = layer_name;
    layer.pAppData = system;
    layer.xOpen = open_file;
    layer.xDelete = delete_file;
    layer.xAccess = access_file;
    layer.xFullPathname = full_path;
    layer.xDlOpen = open_library;
    layer.xDlError = library_error;
    layer.xDlSym = library_symbol;
    layer.xDlClose = close_library;
    layer.xRandomness = randomness;
    layer.xSleep = sleep_for;
    layer.xCurrentTime = current_time;
    layer.xGetLastError = last_error;
    layer.xCurrentTimeInt64 = current_time_int64;
    return layer;
}

}  // namespace

// The 0 passed to sqlite3_vfs_register keeps the default layer as the default, so only connections
// that name this layer use it. The local statics are initialised once, even under concurrent first
// calls.
const char* gathered_writes_layer() {
    // Registered once, by whichever thread first asks; it lives to the end.
    static sqlite3_vfs layer = make_layer();
    static const int registered = sqlite3_vfs_register(&layer, 0);
    (void)registered;
    return layer_name;
}

}  // namespace qorvane
