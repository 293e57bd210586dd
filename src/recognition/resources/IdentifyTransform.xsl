<?xml version="1.0" encoding="UTF-8"?>
<!-- The form code (KND) and format version of the data: "KND VERSION", or nothing.
     The rules are templates of equal priority for the root element; where several match,
     the last one in the stylesheet applies, so they stand here in the reverse order of
     their precedence. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text" encoding="windows-1251"/>

  <xsl:template match="/">
    <xsl:apply-templates select="*"/>
  </xsl:template>

  <!-- Anything else: nothing. -->
  <xsl:template match="/*"/>

  <!-- 23XML: КНД and ВерФОтч from the blocks of the second fragment. -->
  <xsl:template match="/File[@sign23xml = 'MORVA:KAVRINPrt.KAVRINPrint:23XML']">
    <xsl:variable name="blocks" select="Fragm[2]/Block"/>
    <xsl:if test="$blocks/КНД[@v] and $blocks/ВерФОтч[@v]">
      <xsl:value-of select="concat(($blocks/КНД[@v])[1]/@v, ' ', ($blocks/ВерФОтч[@v])[1]/@v)"/>
    </xsl:if>
  </xsl:template>

  <!-- Format 4, the KND in Документ/ОписПерСвед. -->
  <xsl:template match="/Файл[@ВерсФорм and Документ/ОписПерСвед/@КНД]">
    <xsl:value-of select="concat((Документ/ОписПерСвед/@КНД)[1], ' ')"/>
    <xsl:call-template name="version"/>
  </xsl:template>

  <!-- Format 4, the KND in ОписПерСвед. -->
  <xsl:template match="/Файл[@ВерсФорм and ОписПерСвед/@КНД]">
    <xsl:value-of select="concat((ОписПерСвед/@КНД)[1], ' ')"/>
    <xsl:call-template name="version"/>
  </xsl:template>

  <!-- Format 5 without ВерсФорм: version 5.01000. -->
  <xsl:template match="/Файл[not(@ВерсФорм) and Документ/@КНД]">
    <xsl:value-of select="concat((Документ/@КНД)[1], ' 5.01000')"/>
  </xsl:template>

  <!-- Format 5. -->
  <xsl:template match="/Файл[@ВерсФорм and Документ/@КНД]">
    <xsl:value-of select="concat((Документ/@КНД)[1], ' ')"/>
    <xsl:call-template name="version"/>
  </xsl:template>

  <!-- ВерсФорм with exactly five decimals, or as written when it is not a plain decimal
       (digits with at most one point: no sign, no exponent, which number() would take). -->
  <xsl:template name="version">
    <xsl:variable name="v" select="normalize-space(@ВерсФорм)"/>
    <xsl:choose>
      <xsl:when test="translate($v, '0123456789.', '') != '' or translate($v, '.', '') = ''
                      or contains(substring-after($v, '.'), '.')">
        <xsl:value-of select="@ВерсФорм"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="format-number(@ВерсФорм, '0.00000')"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
