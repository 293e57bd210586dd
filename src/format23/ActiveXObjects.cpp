/*
 * Makes empty XML documents after setting up the XML service and comparing the running libxml2
 * with the one built against.
 */
#include "format23/ActiveXObjects.h"

#include <libxml/xmlversion.h>

#include <new>

#include "format23/PlatformFailures.h"
#include "format23/XmlService.h"

namespace kavrinprt {

std::unique_ptr<XmlDocument> CreateXmlDocument() {
  xml::InitXmlService();
  if (RuntimeOlderThanBuild(xmlParserVersion, LIBXML_VERSION))
    RaiseXmlCreationFailure(kCannotCreateObject,
                            OlderLibraryText(u"libxml2", xmlParserVersion, LIBXML_VERSION_STRING));
  try {
    // Only a failed allocation is reworded; other exceptions pass through unchanged.
    return std::make_unique<XmlDocument>();
  } catch (const std::bad_alloc&) {
    RaiseXmlCreationFailure(kOutOfMemory, u"Недостаточно памяти");
  }
}

}  // namespace kavrinprt
