// What every test of the tool reads its runs with, whichever platform ran
// them: the run told for a failure message, its output as text, a line of
// it, and the archive whose member claims more than the file holds.
#include "run_tool.h"

#include "lib_writer.h"

std::string Describe(const std::vector<std::string> &arguments, const ToolRun &run)
{
    std::string text = "vondu";
    for (const std::string &argument : arguments) {
        text += " " + argument;
    }
    return text + "\n  exit code " + std::to_string(run.exitCode) + "\n  stdout:\n" + run.out +
           "\n  stderr:\n" + run.err;
}

std::string AsString(const std::vector<unsigned char> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string LineWith(const std::string &text, const std::string &one, const std::string &other)
{
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (line.find(one) != std::string::npos && line.find(other) != std::string::npos) {
            return line;
        }
    }
    return "";
}

std::vector<unsigned char> MemberPastTheEnd(uint32_t size)
{
    libwriter::Bytes file;
    libwriter::PutDirectory(file, 0, {{"BIG.BMP", size, 64}});
    file.resize(128, 'x');
    return file;
}
