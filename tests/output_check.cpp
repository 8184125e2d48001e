/*
 * Turns a program's captured output into an Output and judges the result. Parse walks the text
 * once with a single offset, taking banners and progress lines until neither matches, then 16
 * board lines, then the remainder. ValidBoards works on the boards Parse filled in and gets its
 * columns from QueenColumns.
 */
#include "output_check.h"

#include <fstream>
#include <sstream>

#include <cstdlib>
#include <cstring>

const char kBanner[] = "Prosze czekac!!!\n";

// Moves i past the digits it reads; with no digit, i stays put. The cap of nine digits keeps v at
// most 999999999, which fits an int.
static bool Number(const std::string& s, std::size_t& i, int& v) {
    std::size_t start = i;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 9) v = v * 10 + (s[i++] - '0');
    return i > start;
}

::testing::AssertionResult Parse(const std::string& s, Output& o) {
    o = Output{};
    const std::size_t banner_size = std::strlen(kBanner);
    std::size_t i = 0;
    for (;;) {
        if (s.compare(i, banner_size, kBanner) == 0) {
            o.banners.push_back(i);
            o.attempts_before.push_back(o.attempts.size());
            i += banner_size;
            continue;
        }
        // Tries the line on a copy of the offset: the board line "00000000" also starts as a
        // number, but no "--" follows, so i must still point at its start.
        std::size_t j = i;
        int col, row;
        if (Number(s, j, col) && s.compare(j, 2, "--") == 0 && Number(s, j += 2, row) && j < s.size() && s[j] == '\r') {
            o.attempts.emplace_back(col, row);
            i = j + 1;
            continue;
        }
        break;
    }
    if (o.banners.empty() || o.banners[0] != 0)
        return ::testing::AssertionFailure() << "output does not start with the banner";
    for (int line = 0; line < 16; line++) {
        std::size_t end = s.find('\n', i);
        if (end == std::string::npos)
            return ::testing::AssertionFailure()
                   << "board line " << line + 1 << " missing at offset " << i << ": \"" << s.substr(i, 40) << "\"";
        o.boards.push_back(s.substr(i, end - i));
        i = end + 1;
    }
    o.rest = s.substr(i);
    return ::testing::AssertionSuccess();
}

std::vector<int> QueenColumns(const Output& o) {
    std::vector<int> cols;
    // A row without a '1' would give npos, so ValidBoards counts the ones before it calls this.
    for (std::size_t r = 8; r < o.boards.size(); r++) cols.push_back(int(o.boards[r].find('1')) + 1);
    return cols;
}

::testing::AssertionResult ValidBoards(const Output& o) {
    if (o.boards.size() != 16) return ::testing::AssertionFailure() << o.boards.size() << " board lines";
    for (int r = 0; r < 8; r++)
        if (o.boards[r] != "00000000")
            return ::testing::AssertionFailure() << "availability line " << r + 1 << " is " << o.boards[r];
    for (int r = 8; r < 16; r++) {
        const std::string& line = o.boards[r];
        std::size_t ones = 0, threes = 0;
        for (char ch : line) ones += ch == '1', threes += ch == '3';
        // One 1 and seven 3s in eight characters leave no room for anything else.
        if (line.size() != 8 || ones != 1 || threes != 7)
            return ::testing::AssertionFailure() << "queen line " << r - 7 << " is " << line;
    }
    std::vector<int> cols = QueenColumns(o);
    for (int i = 0; i < 8; i++)
        for (int j = i + 1; j < 8; j++)
            if (cols[i] == cols[j] || std::abs(cols[i] - cols[j]) == j - i)
                return ::testing::AssertionFailure()
                       << "queens in rows " << i + 1 << " and " << j + 1 << " attack each other";
    return ::testing::AssertionSuccess();
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps each "\r" and "\n" as written, so sizes and offsets match the file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
