#pragma once
// XPath over libxml2: non-ASCII names after "/" and the thread's selection state. The
// selections themselves are XmlDocument::SelectSingleNode and SelectNodes.
#include <libxml/tree.h>

namespace kavrinprt {

// Rewrites, in place, every XPath expression, pattern and attribute value template of a
// stylesheet document so that a step after "/" or "//" that begins with a non-ASCII name
// names its axis ("/Файл" → "/child::Файл"): libxml2 2.9 does not compile "/Файл[1]" or
// "/Файл/@ИдФайл" otherwise. The meaning stays the same. The transformations above (and the
// XPath selections of XmlDocument) do this themselves, also for imported and included
// stylesheets; call it before compiling a stylesheet with xsltParseStylesheetDoc elsewhere.
void SpellOutChildAxes(xmlDocPtr stylesheet);

}  // namespace kavrinprt
