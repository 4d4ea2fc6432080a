/*
 * Turns a list of parameter names into a small XML document and writes it to disk.
 * BuildVstXmlLines fixes the layout and escapes every name, BuildVstXmlDocument joins the lines,
 * and WriteVstXmlFile passes the finished text to the file writer and turns a failure into an
 * exception. The file name and the date come from separate helpers, which the caller combines with
 * these. No state is kept between calls.
 */
#include "params/KSQ_VSTXml.h"

#include "platform/KSQ_FileWriter.h"

#include <ctime>
#include <stdexcept>

namespace {
// Length of the UTF-8 sequence starting at text[i], or 0 when the bytes there are not valid UTF-8.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 would pass
    // U+10FFFF, so they count as invalid, as does a continuation byte in lead position.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return length;
}

// The comment lines must not contain "--" (it ends an XML comment early).
std::string CommentSafe(std::string text)
{
    // The search resumes at the same position after each erase, so longer runs shrink to one
    // hyphen: "a---b" becomes "a--b", then "a-b".
    for (std::size_t p = text.find("--"); p != std::string::npos; p = text.find("--", p))
        text.erase(p, 1);
    return text;
}
}  // namespace

std::string EscapeXmlAttribute(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    // The body advances i itself, since a step covers one byte or a whole sequence of up to four.
    for (std::size_t i = 0; i < text.size();)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80)
        {
            const std::size_t length = Utf8SequenceLength(text, i);
            if (length > 0)
            {
                out.append(text, i, length);
                i += length;
            }
            else
            {
                // An 8-bit text of the system code page: Latin-1 maps byte for byte onto code points.
                out += static_cast<char>(0xC0 | (c >> 6));
                // For example 0xE9 gives 0xC3 (0xC0 | 3) and then 0xA9 (0x80 | 0x29).
                out += static_cast<char>(0x80 | (c & 0x3F));
                ++i;
            }
            continue;
        }
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Line feeds and carriage returns are dropped as well, so a name cannot break its
            // parameter's line in two.
            if (c >= 0x20 || c == '\t')
                out += static_cast<char>(c);
            break;
        }
        ++i;
    }
    return out;
}

std::vector<std::string> BuildVstXmlLines(const std::vector<TVstXmlParameter>& parameters, const std::string& date)
{
    const std::string rule = "<!-- =========================================================== -->";
    std::vector<std::string> lines;
    // Eleven lines are fixed, so this reserve covers them and the loop causes no reallocation.
    lines.reserve(parameters.size() + 12);
    lines.push_back(rule);
    lines.push_back("<!-- XML definition of VST parameters ========================== -->");
    lines.push_back("<!-- Draft 0.1================================================== -->");
    // Escaping comes first because it drops control characters, which can bring two hyphens
    // together; CommentSafe then sees the final text. The "=" that follows keeps a trailing hyphen
    // from forming a pair.
    lines.push_back("<!-- Date: " + CommentSafe(EscapeXmlAttribute(date)) +
                    "=========================================== -->");
    lines.push_back(rule);
    lines.push_back("<VSTPluginProperties>");
    lines.push_back("");
    lines.push_back("\t<VSTParametersStructure>");
    lines.push_back("\t\t<!--  Create Global Params================================== -->");
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        // The id is the position in the list, counted from 0, so the caller's order decides it.
        lines.push_back("\t\t<Param name=\"" + EscapeXmlAttribute(parameters[i].Name) + "\"\tshortName=\"" +
                        EscapeXmlAttribute(parameters[i].ShortName) + "\"\tid=\"" + std::to_string(i) + "\"/>");
    }
    lines.push_back("\t</VSTParametersStructure>");
    lines.push_back("</VSTPluginProperties>");
    return lines;
}

std::string BuildVstXmlDocument(const std::vector<TVstXmlParameter>& parameters, const std::string& date)
{
    std::string text;
    for (const std::string& line : BuildVstXmlLines(parameters, date))
    {
        text += line;
        text += '\n';
    }
    return text;
}

std::string CurrentShortDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    // Both variants fill the caller's own buffer, unlike std::localtime with its shared one, but
    // they take their arguments in opposite order.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[64];
    // A result too long for the buffer gives 0 and leaves the contents unspecified; building the
    // string from n then yields an empty date.
    const std::size_t n = std::strftime(text, sizeof(text), "%x", &local);
    return std::string(text, n);
}

std::string VstXmlFileNameFor(const std::string& pluginPath)
{
    const std::size_t slash = pluginPath.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The search covers the whole path, so the test below must rule out a folder's dot.
    // "/a.b/plug" has its dot at 2 but its name at 5, giving "/a.b/plug.VSTXML"; "/x/comp.dll"
    // gives "/x/comp.VSTXML".
    const std::size_t dot = pluginPath.find_last_of('.');
    // A dot that only starts a hidden file's name (".hidden") is no extension.
    if (dot == std::string::npos || dot < nameStart || dot == nameStart)
        return pluginPath + ".VSTXML";
    return pluginPath.substr(0, dot) + ".VSTXML";
}

void WriteVstXmlFile(const std::string& fileName, const std::vector<TVstXmlParameter>& parameters,
                     const std::string& date)
{
    const std::string document = BuildVstXmlDocument(parameters, date);
    // The name is UTF-8 (the plug-in's own file name is, on Windows too).
    switch (WriteWholeFile(fileName, document))
    {
    case TFileWriteResult::Written: return;
    case TFileWriteResult::CannotCreate: throw std::runtime_error("Cannot create file \"" + fileName + "\"");
    // Leaves the switch for the throw below, so the function returns normally only after Written.
    case TFileWriteResult::CannotWrite: break;
    }
    throw std::runtime_error("Cannot write file \"" + fileName + "\"");
}
