#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace wendloft
{
// XML text that comes from outside the program: a tape someone sent, a settings file.
//
// JUCE's parser calls itself once for every element level (and the element tree it makes is
// freed the same way), so a deeply nested document overflows the stack; it expands the
// entities of a document type and reads the files they name; and an unknown entity in text is
// read as markup again. Such text is therefore looked over first, the way the parser will read
// it, and handed to the parser only when it holds nothing but one optional XML declaration at
// the start and then one element with quoted attributes and text (the five named entities and
// numeric character references only; no comments, CDATA, document type or other processing
// instructions), nested at most `maxDepth` elements deep, with attribute values the parser can
// decode in reasonable time (it copies a value once for every reference in it). The look-over
// does not recurse and reads every character once. Capping the size of what is read is the
// reader's part.
bool isSafeXmlFromOutside(const juce::String& text, int maxDepth);

// The document element of XML text from outside, or nullptr when the text is not safe to parse
// (above) or does not parse.
std::unique_ptr<juce::XmlElement> parseXmlFromOutside(const juce::String& text, int maxDepth);
} // namespace wendloft
