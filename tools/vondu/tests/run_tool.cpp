#include "run_tool.h"

#include <windows.h>

#include "host.h"

#include <string.h>

namespace
{

// Quoting by the rules that the C runtime uses to split a command line.
template <typename Text> Text Quote(const Text &argument)
{
    using Unit = typename Text::value_type;
    const Unit special[] = {' ', '\t', '"', 0};
    if (!argument.empty() && argument.find_first_of(special) == Text::npos) {
        return argument;
    }
    Text quoted(1, '"');
    size_t backslashes = 0;
    for (Unit c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + Unit('"');
}

// vondu.exe with its standard output a file, or a pipe whose reader went away.
ToolRun RunToolStarted(const std::string &program, const std::vector<std::wstring> &arguments,
                       const std::string &folder, bool goneReader);

} // namespace

ToolRun RunTool(const std::vector<std::string> &arguments, const std::string &folder)
{
    std::vector<std::wstring> wide;
    for (const std::string &argument : arguments) {
        wide.push_back(Wide(argument));
    }
    return RunToolWide(wide, folder);
}

namespace
{

// The command line as the failure message tells it.
std::vector<std::string> Told(const std::vector<std::wstring> &arguments)
{
    std::vector<std::string> told;
    for (const std::wstring &argument : arguments) {
        std::string text(argument.size() * 3 + 1, '\0');
        text.resize(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, argument.c_str(), -1,
                                                            &text[0], static_cast<int>(text.size()),
                                                            nullptr, nullptr)));
        if (!text.empty()) {
            text.pop_back(); // the NUL
        }
        told.push_back(text);
    }
    return told;
}

uint64_t SizeOf(HANDLE file)
{
    LARGE_INTEGER size = {};
    return GetFileSizeEx(file, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

} // namespace

ToolRun RunToolWide(const std::vector<std::wstring> &arguments, const std::string &folder)
{
    return RunToolStarted(ProgramFolder() + "vondu.exe", arguments, folder, false);
}

ToolRun RunToolFile(const std::string &program, const std::vector<std::wstring> &arguments,
                    const std::string &folder)
{
    return RunToolStarted(program, arguments, folder, false);
}

ToolRun RunToolIntoGoneReader(const std::vector<std::string> &arguments)
{
    std::vector<std::wstring> wide;
    for (const std::string &argument : arguments) {
        wide.push_back(Wide(argument));
    }
    return RunToolStarted(ProgramFolder() + "vondu.exe", wide, "", true);
}

namespace
{

ToolRun RunToolStarted(const std::string &program, const std::vector<std::wstring> &arguments,
                       const std::string &folder, bool goneReader)
{
    ToolRun run;
    if (!MayStartAnotherRun(&run)) {
        return run;
    }
    std::wstring commandLine = Quote(Wide(program));
    for (const std::wstring &argument : arguments) {
        commandLine += L" " + Quote(argument);
    }

    // Both streams go to files, so that neither a full pipe can stall the
    // tool nor reading one keep the watch from looking at the time.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const std::string outPath = ScratchFolder() + "tool-stdout.txt";
    const std::string errPath = ScratchFolder() + "tool-stderr.txt";
    HANDLE outFile = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A pipe whose reader is closed before the tool starts: its first write
    // finds no one to read it.
    HANDLE pipeReader = nullptr, pipeWriter = nullptr;
    if (goneReader && CreatePipe(&pipeReader, &pipeWriter, &inherit, 0)) {
        CloseHandle(pipeReader);
    }
    HANDLE errFile = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = goneReader ? pipeWriter : outFile;
    startup.hStdError = errFile;
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    const std::wstring where = Wide(folder);
    // Under load wine64 now and then fails to start a process at all, with
    // an internal error, before any of the tool's code runs; that start is
    // tried again.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started =
            CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           folder.empty() ? nullptr : where.c_str(), &startup, &process);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
    }
    CloseHandle(input);
    if (pipeWriter != nullptr) {
        CloseHandle(pipeWriter);
    }
    if (!started) {
        run.err = "cannot start " + program + " (error " + std::to_string(GetLastError()) + ")";
        CloseHandle(outFile);
        CloseHandle(errFile);
        return run;
    }
    // The watch: the time, both streams, and the folder the run writes
    // into, looked at ten times a second.
    const std::vector<std::string> told = Told(arguments);
    const std::string watched = WatchedFolder(told, folder);
    const ULONGLONG start = GetTickCount64();
    while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
        const uint64_t streams =
            SizeOf(outFile) > SizeOf(errFile) ? SizeOf(outFile) : SizeOf(errFile);
        run.stopped =
            LimitPassed((GetTickCount64() - start) / 1000.0, Limits().seconds, streams, watched);
        if (!run.stopped.empty()) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = run.stopped.empty() ? static_cast<int>(code) : -1;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(outFile);
    CloseHandle(errFile);
    // What a stopped run wrote to its streams is cut to a screenful.
    run.out =
        AsString(ReadWholeFile(outPath)).substr(0, run.stopped.empty() ? std::string::npos : 4000);
    run.err =
        AsString(ReadWholeFile(errPath)).substr(0, run.stopped.empty() ? std::string::npos : 4000);
    if (!run.stopped.empty()) {
        ReportStopped("vondu", told, run);
    }
    return run;
}

} // namespace

std::wstring Wide(const std::string &text)
{
    std::wstring wide(text.size() + 1, L'\0');
    wide.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()))));
    if (!wide.empty()) {
        wide.pop_back(); // the NUL
    }
    return wide;
}

namespace
{

// Wine's own conversions between its paths and Linux paths; null when the
// program does not run under Wine.
template <typename Function> Function WineExport(const char *name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

} // namespace

bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string LinuxPath(const std::string &path)
{
    using UnixFileName = char *(CDECL *)(const WCHAR *);
    UnixFileName unixFileName = WineExport<UnixFileName>("wine_get_unix_file_name");
    char *name = unixFileName != nullptr ? unixFileName(Wide(path).c_str()) : nullptr;
    if (name == nullptr) {
        return "";
    }
    std::string onLinux = name;
    HeapFree(GetProcessHeap(), 0, name);
    return onLinux;
}

bool RunLinuxShell(const std::string &script, std::string *problem)
{
    using DosFileName = WCHAR *(CDECL *)(const char *);
    DosFileName dosFileName = WineExport<DosFileName>("wine_get_dos_file_name");
    WCHAR *shell = dosFileName != nullptr ? dosFileName("/bin/sh") : nullptr;
    static int runs = 0;
    const std::string status =
        ScratchFolder() + "linux-shell-" + std::to_string(++runs) + ".status";
    const std::string linuxStatus = LinuxPath(status);
    if (shell == nullptr || linuxStatus.empty()) {
        *problem = "not running under Wine: no Linux shell to make links with";
        if (shell != nullptr) {
            HeapFree(GetProcessHeap(), 0, shell);
        }
        return false;
    }
    // Wine starts a Linux program without a process handle to wait on, so
    // the shell reports its exit status in a file, renamed into place whole.
    const std::string report = "( " + script + " ) </dev/null >/dev/null 2>&1; echo $? > " +
                               ShellWord(linuxStatus + ".part") + "; mv " +
                               ShellWord(linuxStatus + ".part") + " " + ShellWord(linuxStatus);
    std::wstring line = L"/bin/sh -c " + Wide(Quote(report));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessW(shell, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &process);
    HeapFree(GetProcessHeap(), 0, shell);
    if (!started) {
        *problem = "cannot start /bin/sh (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (process.hProcess != nullptr) {
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    for (int waited = 0; waited < 2000; ++waited) {
        const std::string text = AsString(ReadWholeFile(status));
        if (!text.empty()) {
            if (text == "0\n") {
                return true;
            }
            *problem = "the Linux shell exited with " + text + " running: " + script;
            return false;
        }
        Sleep(10);
    }
    *problem = "the Linux shell did not finish in 20 seconds running: " + script;
    return false;
}

bool WriteAnyLength(const std::string &path, const std::vector<unsigned char> &bytes)
{
    // The wide calls take a path of any length in their unlimited form;
    // the scratch paths are ASCII.
    const std::wstring unlimited = L"\\\\?\\" + std::wstring(path.begin(), path.end());
    HANDLE file = CreateFileW(unlimited.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    return CloseHandle(file) && ok;
}

std::string LinuxMadeFolder(std::string *problem)
{
    static std::string made;
    if (!made.empty()) {
        return made;
    }
    // Named as the scratch folder is, "scratch-PROGRAM[-RUN]", with
    // "linux-made" in place of "scratch".
    std::string name = ScratchFolder();
    name.pop_back();
    name = name.substr(name.find_last_of('\\') + 1 + strlen("scratch"));
    const std::string folder = ProgramFolder() + "linux-made" + name;
    const std::string onLinux = LinuxPath(folder);
    if (onLinux.empty()) {
        *problem = "not running under Wine: no Linux path for " + folder;
        return "";
    }
    if (!RunLinuxShell("rm -rf " + ShellWord(onLinux) + " && mkdir " + ShellWord(onLinux),
                       problem)) {
        return "";
    }
    made = folder + "\\";
    return made;
}
