#include "run_tool.h"

#include <windows.h>

#include "host.h"

namespace
{

// Quoting by the rules that the C runtime uses to split a command line.
std::string Quote(const std::string &argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

} // namespace

ToolRun RunTool(const std::vector<std::string> &arguments, const std::string &folder)
{
    ToolRun run;
    const std::string program = ProgramFolder() + "vondu.exe";
    std::string commandLine = Quote(program);
    for (const std::string &argument : arguments) {
        commandLine += " " + Quote(argument);
    }

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readOut = nullptr, writeOut = nullptr;
    CreatePipe(&readOut, &writeOut, &inherit, 0);
    SetHandleInformation(readOut, HANDLE_FLAG_INHERIT, 0);
    // Standard error goes to a file, so that a full pipe can never stall the tool.
    const std::string errPath = ScratchFolder() + "tool-stderr.txt";
    HANDLE errFile = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeOut;
    startup.hStdError = errFile;
    PROCESS_INFORMATION process = {};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    CloseHandle(writeOut);
    CloseHandle(input);
    if (!started) {
        run.err = "cannot start " + program + " (error " + std::to_string(GetLastError()) + ")";
        CloseHandle(readOut);
        CloseHandle(errFile);
        return run;
    }
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(readOut, buffer, sizeof buffer, &got, nullptr) && got != 0) {
        run.out.append(buffer, got);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readOut);
    CloseHandle(errFile);
    run.err = AsString(ReadWholeFile(errPath));
    return run;
}

std::string Describe(const std::vector<std::string> &arguments, const ToolRun &run)
{
    std::string text = "vondu";
    for (const std::string &argument : arguments) {
        text += " " + argument;
    }
    return text + "\n  exit code " + std::to_string(run.exitCode) + "\n  stdout:\n" + run.out +
           "\n  stderr:\n" + run.err;
}

std::vector<std::string> FilesBelow(const std::string &folder)
{
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return files;
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::string &inner : FilesBelow(folder + "\\" + name)) {
                files.push_back(name + "\\" + inner);
            }
        } else {
            files.push_back(name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

std::string AsString(const std::vector<unsigned char> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}
