#pragma once
// The XML document service (libxml2 + libxslt) and the creation procedures of the
// platform objects. Documents are made only by CreateXmlDocument.
#include <memory>

#include "format23/Transform.h"
#include "format23/XPath.h"
#include "format23/XmlDocument.h"

namespace kavrinprt {

// A new, empty XML document, configured for synchronous loading without validation.
// Creation failures raise the friendly «Microsoft XML 4.0» messages.
std::unique_ptr<XmlDocument> CreateXmlDocument();

}  // namespace kavrinprt
