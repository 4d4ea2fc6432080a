// The parameter description document (VSTXML) that hosts read beside a plug-in file: one line per
// parameter with its name, short name and index. Built here once for the parameter collection and for
// vsttool, which writes it from what a loaded plug-in reports.
#pragma once

#include <string>
#include <vector>

/** One parameter as the document lists it. */
struct TVstXmlParameter
{
    std::string Name;       // the parameter's display name
    std::string ShortName;  // its short label
};

/** Escapes the five characters with a meaning in XML (& < > " ') for an attribute value; bytes that are
    not UTF-8 are taken as Latin-1 and re-encoded, control characters XML cannot carry are dropped. */
std::string EscapeXmlAttribute(const std::string& text);

/** The document as lines without line ends, in the fixed layout; date goes into the fourth line. */
std::vector<std::string> BuildVstXmlLines(const std::vector<TVstXmlParameter>& parameters, const std::string& date);

/** The document as one text, each line ended by "\n". */
std::string BuildVstXmlDocument(const std::vector<TVstXmlParameter>& parameters, const std::string& date);

/** The current local date in the user's short date format (the locale's "%x"). */
std::string CurrentShortDate();

/** The description's file name beside a plug-in file: the plug-in file's own extension (of its last
    path component only) replaced by ".VSTXML", or ".VSTXML" appended when it has none. */
std::string VstXmlFileNameFor(const std::string& pluginPath);

/** Builds the whole document first, then creates or replaces the file; throws std::runtime_error
    ("Cannot create file \"...\"") when the file cannot be written, so no partial document is left
    by a failed build. */
void WriteVstXmlFile(const std::string& fileName, const std::vector<TVstXmlParameter>& parameters,
                     const std::string& date);
