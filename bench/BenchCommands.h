#pragma once

#include <string>
#include <vector>

namespace vellora::bench {

int runInsertBench();
int runTreeMemoryBench();
int runCatalogueBench(const std::string& catalogueFile);
int runLoadPeakBench(const std::string& catalogueFile);
int runFindBench(const std::string& catalogueFile);
int runRecognitionBench(const std::string& libraryDir);
int runPeakOf(const std::vector<std::string>& command);

} // namespace vellora::bench
