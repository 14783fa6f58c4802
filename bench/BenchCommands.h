// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vellora::bench {

int runInsertBench();
// InsertBook's cost a book in a tree of 100,000 books and in one of 5,000,000 of the same shape.
int runInsertGrowthBench();
int runTreeMemoryBench();
int runCatalogueBench(const std::string& catalogueFile);
int runLoadPeakBench(const std::string& catalogueFile);
// LoadCatalogue of catalogueFile against reading it as cat does, the ratio shown against goal.
int runLoadBench(const std::string& catalogueFile, double goal);
// Writes catalogueFile with a path for every book to withPaths (and its paths file) and times load and save with
// the paths against the catalogue alone.
int runPathsBench(const std::string& catalogueFile, const std::string& withPaths);
int runSessionPeakBench(const std::string& catalogueFile);
int runFindBench(const std::string& catalogueFile);
int runUndoBench(const std::string& catalogueFile);
int runRecognitionBench(const std::string& libraryDir);
int runEncodingGuessBench(const std::string& corpusDir);
int runImportBench(
    const std::string& libraryDir, const std::string& mask, std::size_t readers, const std::string& saveTo = {});
// Makes (once) under dir an FB2 library of files books, a TXT library of the same count and sizes and an archive of
// members FB2 books, and times the imports of each against their goals.
int runBookFormatsBench(const std::string& dir, std::size_t files, std::size_t members);
// Makes (once) under DIR a library dump's index of records records and times its import, the save after it and
// a second import adding nothing, beside inflating the index and writing the saved bytes alone.
int runInpxBench(const std::string& dir, std::size_t records);
int runPeakOf(const std::vector<std::string>& command);

} // namespace vellora::bench
