// The XML reader of the exchange formats: documents larger than the pieces it is fed in, files
// cut short, and documents that try to reach out or blow up.
#include "TestSupport.h"

#include "infra/XmlReader.h"

#include <gtest/gtest.h>

using namespace korvant;
using namespace korvant::test;

namespace {

struct TRead {
    std::vector<std::string> Texts; // of the "v" elements
    bool Error = false;
    bool BrokeOff = false;
    std::string Unread;
};

TRead ReadAll(const std::string& document) {
    TXmlReader xml(document);
    TRead read;
    bool inValue = false;
    for (auto token = xml.Next(); token != TXmlReader::TToken::End; token = xml.Next()) {
        if (token == TXmlReader::TToken::Error) {
            read.Error = true;
            read.BrokeOff = xml.BrokeOff();
            read.Unread = xml.UnreadText();
            break;
        }
        if (token == TXmlReader::TToken::StartElement && xml.Name() == "v") {
            inValue = true;
            read.Texts.emplace_back();
        }
        if (token == TXmlReader::TToken::EndElement) inValue = false;
        if (token == TXmlReader::TToken::Text && inValue) read.Texts.back() += xml.Text();
    }
    return read;
}

} // namespace

TEST(XmlReader, ReadsLargeDocumentsWholeAndCutOnesUpToTheCut) {
    // Far more than one piece, with two-byte characters that fall across piece boundaries.
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r xmlns:p=\"urn:p\">";
    for (int i = 0; i < 20000; ++i)
        document += "<p:v a='" + std::to_string(i) + "'>Трек " + std::to_string(i) + "</p:v>\n";
    const TRead whole = ReadAll(document + "</r>\n");
    ASSERT_FALSE(whole.Error);
    ASSERT_EQ(whole.Texts.size(), 20000u);
    EXPECT_EQ(whole.Texts[19999], "Трек 19999");

    // Cut inside the text of the last value: every value before it is whole, and the text after
    // the last token is there to be read.
    const TRead cut = ReadAll(document.substr(0, document.size() - 9)); // "99</p:v>\n" gone
    ASSERT_TRUE(cut.Error);
    EXPECT_TRUE(cut.BrokeOff);
    EXPECT_EQ(cut.Texts.size(), 19999u + 1); // the last one opened, its text not yet reported
    EXPECT_EQ(cut.Texts[19998], "Трек 19998");
    EXPECT_EQ(cut.Unread, "Трек 199");

    // Zeros after the cut are a fault, not an end; what came before still counts.
    const TRead zeros = ReadAll(document + std::string(100, '\0'));
    EXPECT_TRUE(zeros.Error);
    EXPECT_FALSE(zeros.BrokeOff);
    EXPECT_EQ(zeros.Texts.size(), 20000u);
}

TEST(XmlReader, EntitiesStayInsideTheDocument) {
    TTempDir dir("xml_entities");
    WriteFile(dir / "secret.txt", "secret");
    // Declared entities and references are resolved; an external one is never fetched.
    EXPECT_EQ(ReadAll("<!DOCTYPE r [<!ENTITY n \"55\">]><r><v>&n;.&#53;&amp;</v></r>").Texts,
              std::vector<std::string>{"55.5&"});
    const TRead external = ReadAll("<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                                   (dir / "secret.txt").string() + "\">]><r><v>&x;</v></r>");
    for (const auto& text : external.Texts)
        EXPECT_EQ(text.find("secret"), std::string::npos);

    // Entities that expand to billions of characters are refused, not expanded.
    std::string bomb = "<!DOCTYPE r [<!ENTITY e0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i) {
        bomb += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            bomb += "&e" + std::to_string(i - 1) + ";";
        bomb += "\">";
    }
    const TRead read = ReadAll(bomb + "]><r><v>&e9;</v></r>");
    EXPECT_TRUE(read.Error);
    EXPECT_TRUE(read.Texts.empty() || read.Texts[0].size() < 1000000);
}
