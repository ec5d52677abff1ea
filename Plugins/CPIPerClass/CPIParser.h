#pragma once

// The reader of a CPI file: one line at a time into a Data, included files through
// nested parsers, mix-ins expanded and the ambiguity check run when a file is complete.
// Problems go to standard error as "ERROR [<file>, Line:<n>] <message>"; the first line
// in error ends the load.

#include <cstddef>
#include <string>
#include <vector>

#include "Plugins/CPIPerClass/CPIData.h"

namespace CPIPerClass {

class Parser
{
public:
    static constexpr std::size_t npos = std::string::npos;

    Parser() = default;

    // 0 on success, -1 on any failure; `parentData` is the including file's data, or null.
    int LoadFile(const std::string& path, const Data* parentData);
    // The same for lines held in memory, numbered from 1; the file name stays.
    int LoadCPIFromStringContents(const std::vector<std::string>& lines, const Data* parentData);
    // The end-of-file steps: mix-in expansion, then the ambiguity check.
    int PostProcess(const Data* parentData);

    bool ClassifyLine(std::string line, unsigned lineNo);
    bool ClassifyAsIgnoredLine(const std::string& line, unsigned lineNo) const;
    bool ClassifyAsDefineCpi(const std::string& line, unsigned lineNo);
    bool ClassifyAsDefineClass(const std::string& line, unsigned lineNo);
    bool ClassifyAsDefineGroup(const std::string& line, unsigned lineNo);
    bool ClassifyAsMapCpu(const std::string& line, unsigned lineNo);
    bool ClassifyAsDefineCpuType(const std::string& line, unsigned lineNo);
    bool ClassifyAsDefaults(const std::string& line, unsigned lineNo);
    bool ClassifyAsInclude(const std::string& line, unsigned lineNo);
    bool ClassifyAsMixIn(const std::string& line, unsigned lineNo);

    // Position after `keyword` when only blanks precede its first occurrence, else npos.
    static std::size_t ConfirmLineStartsWithKeyWord(const std::string& line, const char* keyword);
    // The name token after `from` into `out`, and the position of the blank after it;
    // npos when there is none or it runs to the line end.
    static std::size_t GetNextToken(const std::string& line, std::size_t from, std::string& out);
    // The number of attributes, or -1 after a syntax message.
    int CountAttributes(const std::string& attrs, unsigned lineNo) const;
    static std::size_t FindAttributesValueStart(const std::string& attrs, const std::string& name, std::size_t from);
    // End of a bare or quoted token; npos for an unclosed quote.
    static std::size_t FindTokenEnd(const std::string& text, std::size_t length, std::size_t start);
    // Whether a list continues after the token ending at `end`, and where its next item starts.
    static bool IsTokenOnCommaJoin(const std::string& text, std::size_t length, std::size_t& end);

    static bool GetStringAttribute(const std::string& attrs, const std::string& name, std::size_t from,
                                   std::string& value);
    static bool GetUnsignedIntAttribute(const std::string& attrs, const std::string& name, std::size_t from,
                                        uint32_t& value, std::size_t& end);
    static bool GetDoubleAttribute(const std::string& attrs, const std::string& name, std::size_t from,
                                   double& value);
    bool GetStringListAttribute(const std::string& attrs, const std::string& name, std::size_t from,
                                std::vector<std::string>& values) const;
    bool GetCpiAttributes(const std::string& line, std::size_t from, unsigned lineNo, std::string& iSet, double& cpi,
                          std::string& cpuType) const;
    bool GetIncludeAttributes(const std::string& line, std::size_t from, unsigned lineNo,
                              std::string& filePath) const;
    // The k-th "ProhibitedMask" with the k-th "ProhibitedValue", adding two to `count` per pair.
    bool GetProhibitedMaskValuePairs(const std::string& attrs, const std::string& line, unsigned lineNo,
                                     MaskValuePairs& pairs, int& count) const;

    void ErrorPrint(const std::string& message) const;
    void ErrorPrint(unsigned lineNo, const std::string& message) const;
    void ErrorPrint(unsigned lineNo, const std::string& line, const std::string& message) const;

    // Every group with every mix-in it names, into this parser's data.
    bool CreateExtraMixedElements(const Data* parentData);

    const std::string& FileName() const { return fileName; }
    const Data& GetData() const { return data; }

private:
    // The name token after a keyword, with the missing-name and name-rule messages.
    bool takeName(const std::string& line, std::size_t& position, unsigned lineNo, std::string& name,
                  const char* missing, const char* invalid) const;
    // `found`, after the missing-attribute message when false.
    bool present(bool found, unsigned lineNo, const char* missing) const;
    bool singleAttribute(const std::string& attrs, const std::string& line, unsigned lineNo,
                         const char* shouldHave) const;
    bool getMaskAndValue(const std::string& attrs, unsigned lineNo, uint32_t& mask, uint32_t& value) const;
    bool loadLines(std::vector<std::string> lines, const Data* parentData);
    bool includeFile(const std::string& filePath, unsigned lineNo);

    std::string fileName;
    Data data;
    // The files being read, this one last: an include of one of them would never end.
    std::vector<std::string> openFiles;
};

}  // namespace CPIPerClass
