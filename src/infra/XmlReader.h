// A forward-only XML reader for the exchange formats: elements, attributes and text of a
// document in memory, with entities, character references and CDATA resolved as XML readers do.
// Names are local names (the namespace prefix dropped), texts are UTF-8. External entities are
// never fetched and entity expansion is bounded, so a hostile file cannot reach out or blow up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvant {

class TXmlReader {
public:
    enum class TToken { StartElement, EndElement, Text, End, Error };

    // The bytes are read in place and must outlive the reader; the encoding follows the
    // document's declaration (UTF-8 without one).
    explicit TXmlReader(std::string_view document);
    ~TXmlReader();
    TXmlReader(const TXmlReader&) = delete;
    TXmlReader& operator=(const TXmlReader&) = delete;

    // The next element start, element end or run of text (comments, processing instructions and
    // the document type are skipped). End after the root element closed; Error on a document
    // that breaks off or is not well-formed (everything before that point was reported).
    TToken Next();

    // Of the current start or end element.
    const std::string& Name() const;
    // Of the current start element: the attribute with this local name (ASCII).
    std::optional<std::string> Attribute(std::string_view localName) const;
    // Of the current text token: entities and CDATA resolved; valid until the next call.
    const std::string& Text() const;
    // After Error: true when the document only broke off (a file cut short).
    bool BrokeOff() const;
    std::string ErrorText() const;
    // After Error: the text after the last reported token up to the fault or the cut (character
    // data is only reported once its end is seen). Read as UTF-8.
    std::string UnreadText() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

} // namespace korvant
