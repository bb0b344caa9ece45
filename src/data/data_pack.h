// data/data_pack: whole files from the working directory or from datapack.dat.
//
// A release may ship its timeline and music inside one archive, datapack.dat:
// a plain run of entries (NUL-terminated name, 4-byte little-endian size, the
// bytes), with no header or index. A loose file of the asked name always wins,
// so an author can override one file of a packed release by dropping it next
// to the program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Where ReadDataFile found (or did not find) the file.
enum DataFileStatus : int {
  kDataFileMissing = 0,   // no loose file, and datapack.dat could not be opened
  kDataFileFromPack = 1,  // from datapack.dat; data is empty when no entry matched
  kDataFileLoose = 2,     // read from the loose file
};

// The archive's file name, relative to the working directory.
constexpr const char* kDataPackName = "datapack.dat";
// Longest stored entry name; longer names are cut to this when read.
constexpr size_t kDataPackMaxName = 255;

// Reads `name` whole into `data` (cleared first): the loose file when it opens,
// else the first archive entry whose name contains `name` as a substring.
// Without both, shows "Error: datafile %s not found.\n" and answers 0.
// A file or entry larger than maxBytes is not read: a warning names it, its
// size and the limit, and `data` stays empty (text files pass
// os::kTextFileLimit).
int ReadDataFile(const std::string& name, std::vector<uint8_t>& data, size_t maxBytes = static_cast<size_t>(-1));

// Scans an open archive from its current position for the first entry whose
// name contains `name`; fills `data` (cleared first) and answers true when one
// matched. An entry whose recorded size runs past the end of the archive
// yields the bytes that are there; one larger than maxBytes yields none, with
// a warning.
bool ReadDataPackEntry(std::FILE* pack, const std::string& name, std::vector<uint8_t>& data,
                       size_t maxBytes = static_cast<size_t>(-1));
