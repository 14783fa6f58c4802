// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchCommands.h"
#include "Measure.h"

#include "recognition/CodePageGuess.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellora::bench {

namespace {

// Times code page guessing over a corpus of file heads and prints each guess. A manifest in the
// corpus directory names the files; each becomes a Head holding its bucket, label, path and first
// bytes. Each head is guessed once for the tab-separated listing, then guessed again in timed runs
// bucket by bucket. The heads are all in memory before the first guess, so disk reads stay out of
// the timings.
struct Head
{
    std::string bucket;
    std::string label;
    std::string path;
    std::string bytes;
};

const char* nameOf(const std::optional<CodePage>& page)
{
    // An empty guess is printed as "ascii", so the listing has a name in its second column for
    // such a head too.
    if (!page)
        return "ascii";
    switch (*page) {
    case CodePage::Cp866:
        return "cp866";
    case CodePage::Cp1251:
        return "cp1251";
    case CodePage::Koi8r:
        return "koi8-r";
    case CodePage::Utf8:
        return "utf-8";
    }
    return "?";
}

// As recognition's default HTML test does it: "<HTML>" at the start, letter case aside.
bool looksLikeHtml(const std::string& bytes)
{
    static const std::string tag = "<html>";
    if (bytes.size() < tag.size())
        return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        // tolower is undefined for negative values other than EOF, and bytes from 0x80 up are
        // negative where char is signed, hence the cast. Only the input is lowered, so the tag
        // must stay in small letters.
        if (std::tolower(static_cast<unsigned char>(bytes[i])) != tag[i])
            return false;
    }
    return true;
}

std::vector<Head> readHeads(const std::string& dir)
{
    std::ifstream manifest(dir + "/manifest.tsv");
    if (!manifest)
        throw std::runtime_error("no manifest.tsv in " + dir);
    std::vector<Head> heads;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        Head head;
        // The fields are read in the manifest's column order; a line with fewer tabs leaves the
        // later fields empty.
        std::getline(fields, head.bucket, '\t');
        std::getline(fields, head.label, '\t');
        std::getline(fields, head.path, '\t');
        std::ifstream file(dir + "/" + head.path, std::ios::binary);
        // As much as the reader's first buffer holds.
        head.bytes.resize(4096);
        file.read(head.bytes.data(), static_cast<std::streamsize>(head.bytes.size()));
        // gcount is what the read really delivered: a file of 1,000 bytes shrinks the buffer from
        // 4096 to 1000, and a file that did not open leaves it empty. Without this the guess would
        // also see the zero padding.
        head.bytes.resize(static_cast<std::size_t>(file.gcount()));
        heads.push_back(std::move(head));
    }
    return heads;
}

} // namespace

int runEncodingGuessBench(const std::string& corpusDir)
{
    const std::vector<Head> heads = readHeads(corpusDir);
    // One line per head, its path and the guess, for the comparison with other tools; then, after "#", the time
    // a guess takes in each bucket.
    std::vector<std::string> buckets;
    std::map<std::string, std::vector<const Head*>> byBucket;
    for (const Head& head : heads) {
        std::printf("%s\t%s\n", head.path.c_str(), nameOf(guessCodePage(head.bytes, looksLikeHtml(head.bytes))));
        // Tested before operator[] below creates the entry, so a bucket is listed once, in the
        // order the manifest first names it; the map alone would give them sorted.
        if (!byBucket.contains(head.bucket))
            buckets.push_back(head.bucket);
        // The pointers stay valid because heads is const and outlives the map.
        byBucket[head.bucket].push_back(&head);
    }
    for (const std::string& bucket : buckets) {
        const std::vector<const Head*>& bucketHeads = byBucket[bucket];
        std::size_t bytes = 0;
        for (const Head* head : bucketHeads)
            bytes += head->bytes.size();
        std::vector<double> perHead;
        for (int run = 0; run < 7; ++run) {
            // Counting the guesses that name a code page uses each result, and shows when a whole
            // bucket yields none.
            std::size_t found = 0;
            const double seconds = secondsOf([&] {
                for (const Head* head : bucketHeads)
                    found += guessCodePage(head->bytes, looksLikeHtml(head->bytes)).has_value();
            });
            if (found == 0)
                std::printf("# no head of %s told its code page\n", bucket.c_str());
            // Seconds for the whole bucket become nanoseconds a head: 0.002 s over 1,000 heads is
            // 2,000 ns. A bucket is listed only along with its first head, so the divisor is not
            // zero.
            perHead.push_back(seconds * 1e9 / static_cast<double>(bucketHeads.size()));
        }
        const Spread s = spreadOf(perHead);
        std::printf("# %s: %zu heads, %zu bytes on average; guess median %.0f ns a head (min %.0f, max %.0f)\n",
            bucket.c_str(), bucketHeads.size(), bytes / bucketHeads.size(), s.median, s.min, s.max);
    }
    return 0;
}

} // namespace vellora::bench
