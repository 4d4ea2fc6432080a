// Reading plug-in files without loading them: the exported names, the libraries needed and the machine of
// an ELF file (Linux) or a PE file (Windows DLLs and programs). PE files are read on any system, ELF files
// where <elf.h> exists (not in the Windows builds). Every reading checks each structure against the file's
// size before it reads it: a cut or damaged file gives EVstHostError, never a read past the end.
// Any thread; nothing is shared between calls.
#pragma once

#include "vsthost/KSQ_VstHostCommon.h"

#include <string>
#include <vector>

/** The names of the functions a plug-in file exports, read from the file without loading it: an ELF
    file's dynamic symbol table (defined, global or weak), a PE file's export names. PE files on any
    system, ELF files where <elf.h> exists (not in the Windows builds). Throws EVstHostError when the
    file cannot be read as either. */
std::vector<std::string> ExportedSymbols(const std::string& path);
/** The libraries a plug-in file needs: ELF DT_NEEDED entries, PE import and delay-import DLL names. */
std::vector<std::string> ImportedLibraries(const std::string& path);
/** The machine the file is built for: "i386", "x86_64", "aarch64" or "machine 0x..". */
std::string BinaryMachine(const std::string& path);
