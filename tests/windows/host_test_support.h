#pragma once

// Helpers of the host's tests: scoped variables and the host program started as a child
// process, beside the scratch folders and whole-file reads and writes of support/scratch_files.h.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_files.h"

namespace hosttest {

inline std::wstring widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

// The folder the build put the host and its stub engine in, as Wine names it.
inline std::wstring hostTestDir()
{
    std::wstring path = L"Z:" + widen(QUORVANE_HOST_TEST_DIR);
    for (wchar_t &c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

inline std::wstring hostExecutable()
{
    return hostTestDir() + L"\\quorvane.exe";
}

inline std::optional<std::wstring> variable(const wchar_t *name)
{
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(name, value, 32768);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    return std::wstring(value, length);
}

// Sets variables for one test (null removes one) and puts the old values back afterwards.
class ScopedVariables {
public:
    void set(const wchar_t *name, const wchar_t *value)
    {
        _saved.emplace_back(name, variable(name));
        SetEnvironmentVariableW(name, value);
    }
    void set(const wchar_t *name, const std::wstring &value) { set(name, value.c_str()); }
    ~ScopedVariables()
    {
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it)
            SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> _saved;
};

using wintest::readFile;
using wintest::removeTree;
using wintest::ScratchFolder;
using wintest::writeFile;

inline std::vector<std::string> lines(const std::string &text, const std::string &separator = "\r\n")
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            result.push_back(text.substr(start));
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
    return result;
}

// A started host program; the process inherits this process's environment at the time of start.
class HostProcess {
public:
    explicit HostProcess(const std::vector<std::wstring> &arguments, const std::wstring &program = hostExecutable())
    {
        std::wstring commandLine = L"\"" + program + L"\"";
        for (const std::wstring &argument : arguments)
            commandLine += L" \"" + argument + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            CloseHandle(process.hThread);
            _process = process.hProcess;
        }
    }
    ~HostProcess()
    {
        if (_process) {
            if (WaitForSingleObject(_process, 0) == WAIT_TIMEOUT)
                TerminateProcess(_process, 99);
            CloseHandle(_process);
        }
    }
    bool started() const { return _process != nullptr; }
    // The exit code, or nothing when it had not ended within the time.
    std::optional<DWORD> wait(DWORD milliseconds = 60000) const
    {
        if (!_process || WaitForSingleObject(_process, milliseconds) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(_process, &code);
        return code;
    }

private:
    HANDLE _process = nullptr;
};

} // namespace hosttest
