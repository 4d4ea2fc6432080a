// What the Windows probe's checks share: the report line every check prints, and the editor's checks
// (KSQ_WindowsProbeEditor.cpp), which need a window of the probe's own.
#pragma once

#include <string>
#include <vector>

/** Prints "ok NAME DETAIL" or "FAIL NAME: DETAIL" (and counts the failure). */
void Report(bool ok, const std::string& name, const std::string& detail);

/** Whether check names an editor check: editor, pixels OUTDIR, gestures posted|input OUTFILE, rounds N,
    logo, damaged. */
bool IsEditorCheck(const std::string& check);
/** Runs that editor check on the plug-in file at path (loaded and freed by the check itself). */
void RunEditorCheck(const std::string& path, const std::string& check, const std::vector<std::string>& args);
