<?xml version="1.0" encoding="UTF-8"?>
<!-- Recognises a ready print document (prtXML): the text "PrtXMLDOCUMENT" when the document
     keeps every validity rule of prtXML, nothing otherwise. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:msxsl="urn:schemas-microsoft-com:xslt" exclude-result-prefixes="msxsl">
  <xsl:output method="text" encoding="windows-1251"/>

  <xsl:variable name="digits" select="'0123456789'"/>

  <xsl:template match="/">
    <xsl:apply-templates select="*"/>
  </xsl:template>

  <!-- Any other root element is not a print document. -->
  <xsl:template match="*"/>

  <!-- knd: 7 digits; version: D.DDDDD_DD; md5: 32 hexadecimal digits; only SHEET children,
       each of them sound. -->
  <xsl:template match="/DOCUMENT[@knd and @version and @md5]">
    <xsl:if test="string-length(@knd) = 7 and translate(@knd, $digits, '') = ''
                  and string-length(@version) = 10
                  and substring(@version, 2, 1) = '.' and substring(@version, 8, 1) = '_'
                  and translate(concat(substring(@version, 1, 1), substring(@version, 3, 5),
                                       substring(@version, 9, 2)), $digits, '') = ''
                  and string-length(@md5) = 32
                  and translate(@md5, '0123456789abcdefABCDEF', '') = ''
                  and count(*) = count(SHEET)">
      <xsl:variable name="checked">
        <xsl:apply-templates select="SHEET" mode="check"/>
      </xsl:variable>
      <xsl:if test="count(msxsl:node-set($checked)/sheet) = count(SHEET)">PrtXMLDOCUMENT</xsl:if>
    </xsl:if>
  </xsl:template>

  <!-- One element "sheet" for each SHEET that keeps the sheet rules. -->
  <xsl:template match="SHEET" mode="check">
    <xsl:if test="@code and @pageNumber and @width and @height
                  and string-length(@code) = 8 and translate(@code, $digits, '') = ''
                  and translate(@pageNumber, $digits, '') = ''
                  and translate(@width, $digits, '') = ''
                  and translate(@height, $digits, '') = ''
                  and count(*) = count(DOCFIELD | CONSTANT | QR-CODE-XML)
                  and not(*[@print and not(@left and @top and @width and @height)])
                  and not(*[not(@print) and not(@incBarCode)])
                  and not((DOCFIELD | CONSTANT)[*])
                  and not(QR-CODE-XML[count(*) != 1])">
      <sheet/>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
