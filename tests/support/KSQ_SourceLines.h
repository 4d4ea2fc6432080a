// Where a check sits in the sources. An assertion reports the line it is written on; a test that expects
// the report finds that line by the check's text, so that editing a unit never means editing a number in
// its tests, and a report naming any other line (a hand-kept number, the caller's line) fails.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace KSQ_Test {
/**
 * The 1-based number of the line of src/<path> that contains text. With within given, the first such line
 * after the (unique) line containing within, the head of the function the check is in; without, text
 * must be on exactly one line. Records a test failure and answers 0 (never a reported line) otherwise.
 */
inline int SourceLineOf(const std::string& path, const std::string& text, const std::string& within = "")
{
    std::ifstream file(std::string(KSQ_SOURCE_DIR) + "/" + path);
    if (!file)
    {
        ADD_FAILURE() << "cannot read src/" << path;
        return 0;
    }
    int found = 0, anchors = 0, matches = 0, number = 0;
    bool searching = within.empty();
    for (std::string line; std::getline(file, line);)
    {
        ++number;
        if (!within.empty() && line.find(within) != std::string::npos)
        {
            ++anchors;
            searching = true;
            continue;
        }
        if (searching && line.find(text) != std::string::npos)
        {
            ++matches;
            if (found == 0)
                found = number;
            if (!within.empty())
                searching = false;
        }
    }
    if (!within.empty() && anchors != 1)
    {
        ADD_FAILURE() << "src/" << path << ": \"" << within << "\" is on " << anchors << " lines, not one";
        return 0;
    }
    if (matches != 1 || found == 0)
    {
        ADD_FAILURE() << "src/" << path << ": \"" << text << "\" is on " << matches << " lines, not one";
        return 0;
    }
    return found;
}
}  // namespace KSQ_Test
