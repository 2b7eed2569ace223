#include "system_words_win32.h"

#include "ansi_text_win32.h"

namespace
{

// The system's message for a code it has one for; "" otherwise.
std::string SystemMessage(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message =
        length != 0 && text != nullptr ? TextOfWide(std::wstring(text, length)) : "";
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

} // namespace

std::string SystemErrorWords(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "no such file or folder";
    case ERROR_ACCESS_DENIED:
        return "permission denied";
    case ERROR_INVALID_HANDLE:
        // What the system answers for a path that leads through a device.
        return "a part of the path is a device such as CON, NUL or COM1, with or without an "
               "extension, or no folder";
    case ERROR_INVALID_NAME:
        return "a name in the path holds a character that Windows does not allow in file "
               "names, such as \", *, ?, <, >, | or a control character";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "the disk is full";
    case ERROR_GEN_FAILURE:
        // Wine's answer for a write past the limit on file sizes.
        return "the file would be larger than the system allows here (a limit on file sizes), "
               "or the device failed";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "another program holds it open";
    case ERROR_WRITE_PROTECT:
        return "the disk is write-protected";
    case ERROR_FILENAME_EXCED_RANGE:
        return "the path is too long for the system";
    case ERROR_DIRECTORY:
        return "it is not a folder";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return "it exists already";
    case ERROR_NOT_READY:
        return "the device is not ready";
    case ERROR_CANT_RESOLVE_FILENAME:
        return "a link on the way leads round in a circle";
    case ERROR_BAD_EXE_FORMAT:
        // The system's own words hold a "%1" that it fills in only for
        // those who pass the file's name.
        return "it is not a Windows module (a DLL) that the system can load";
    }
    const std::string message = SystemMessage(code);
    return (message.empty() ? "the system refused it" : message) + " (system error " +
           std::to_string(code) + ")";
}
