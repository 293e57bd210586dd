#!/bin/sh
# The dynamic names each library defines are its interface and nothing else:
#   exported-names.sh NM COMPONENT ENGINE VERIFY [UI]
# libkavrinprt.so: the kavrinprt_* functions and the facade classes of include/kavrinprt/;
# libMORVAPDOCh.so: the functions of MORVAPDOCh.h; libkavrinprt-verify.so and
# libkavrinprt-ui.so: their entries.
nm=$1 component=$2 engine=$3 verify=$4 ui=$5
status=0

check() {  # library, the extended regular expression every defined name must match
  # Only global bindings (upper-case types) are exported; a local one is no interface.
  names=$("$nm" -D --defined-only "$1" |
    awk '$2 ~ /^[A-Z]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
    c++filt | grep -Ev '^(_init|_fini)$')
  stray=$(printf '%s\n' "$names" | grep -Ev "$2")
  if [ -n "$stray" ]; then
    echo "$1 exports names outside its interface:"
    printf '%s\n' "$stray" | head -40
    status=1
  fi
  if [ -z "$names" ]; then
    echo "$1 exports nothing"
    status=1
  fi
}

facade='(KAVRINPrintBase|KAVRINPrintPreview12|KAVRINPrint[23]?|Variant|Error|ValidationReport)'
check "$component" "^(kavrinprt_[a-z0-9_]+|((typeinfo|typeinfo name|vtable) for )?kavrinprt::$facade(::.*)?)\$"
check "$engine" '^(InitMORVAPDOCW|FreeMORVAPDOC|GetNumberPages|GetSizeTagValue|GetTagW|BuildPDocumentW|PrintDocumentW|MORVAPDOCVersion|IsErrorMORVAPDOC|GetLastErrorMORVAPDOCW|ClearErrorMORVAPDOC|SetProgressHandlerMORVAPDOC|RegisterTagsMORVAPDOC)$'
check "$verify" '^(KavrinprtVerifyModuleVersion|KavrinprtReadFileSymbols)$'
[ -n "$ui" ] && check "$ui" '^(KavrinprtCreatePreviewWindow|KavrinprtQtVersion)$'

# No inner name of the component may pass for a facade one.
if "$nm" -D --defined-only "$component" | c++filt | grep -q 'automation'; then
  echo "$component exports the inner automation objects"
  status=1
fi
exit $status
