// Stand-in for the platform's library loader: the one way this library opens
// another shared library at run time. A logical name ("OracleObjectAPI")
// becomes a file name (libOracleObjectAPI.so) that is opened only from one
// directory: setting [Base] sLibraryDir, by default the directory that
// libAppMgrDB.so itself was loaded from; never the working directory, never
// the system's search path. The directory must be absolute, and the file and
// the directories it lies in (up to that one) must belong to root or this
// process's user and be writable by their owner only. No other file of the
// library calls dlopen.
//
// A loader object is used by one thread at a time; separate objects may load
// at once. Every failure is a CZuError with a negative code and a text (the
// dynamic loader's own text where it gave one), and leaves a non-zero errno
// behind for callers that report GetLastError().
#pragma once
#include "util/CZuError.h"

#include <string>

class CZuLibrary {
public:
    // unloadOnDestroy: true closes the library when the object goes; false
    // leaves it loaded for the life of the process, so that entry points
    // looked up through this object stay callable after it is gone.
    explicit CZuLibrary(bool unloadOnDestroy = true);
    ~CZuLibrary();
    CZuLibrary(const CZuLibrary&) = delete;
    CZuLibrary& operator=(const CZuLibrary&) = delete;

    // The file name of a logical name: "lib<name>.so". Not checked here:
    // Load refuses what may not be opened.
    static std::string GetLibraryNameForName(const std::string& logicalName);
    // The directory libraries are opened from (setting, else the directory of
    // libAppMgrDB.so); empty when neither can be found.
    static std::string GetLibraryDirectory();

    // Opens the file of that name in the library directory (lazy binding
    // unless bindNow). Refused with an error, before anything is opened: an
    // empty name, a name holding '/', '\' or "..", a relative library
    // directory, a file that is missing, one that lies outside the directory
    // once links are resolved, and a file or directory (from the file up to
    // the library directory) that its group or anyone may write or that
    // belongs to neither root nor this process's user. Every failure is also
    // written to the debug log (source "CZuLibrary::Load"). A second
    // Load on a loaded object first closes the earlier library if the object
    // owns it.
    CZuError Load(const std::string& fileName, bool bindNow = false);
    // Looks an entry point up in the loaded library. Success may give a null
    // address (a symbol whose value is null); a symbol that is not there, or
    // no library loaded, is an error and leaves the address null.
    CZuError GetAddress(const std::string& symbol, void*& address);
    // Closes the library if it is loaded (whatever unloadOnDestroy says).
    void Unload();

    bool IsLoaded() const { return m_handle != nullptr; }
    // The loaded library's handle (null when none), for callers that keep it
    // for the life of the process.
    void* GetHandle() const { return m_handle; }
    // The resolved path of the loaded file; empty when none.
    const std::string& GetPath() const { return m_path; }

private:
    bool m_unloadOnDestroy;
    void* m_handle = nullptr;
    std::string m_path;
};
