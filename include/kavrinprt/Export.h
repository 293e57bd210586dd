#pragma once
// The C++ interface of KAVRINPrt needs C++20; its names are exported from libkavrinprt.so.
#if !defined(__cplusplus) || __cplusplus < 202002L
#error "the C++ interface of KAVRINPrt needs C++20 (-std=c++20)"
#endif

#if defined(__GNUC__)
#define KAVRINPRT_CXX_API __attribute__((visibility("default")))
#else
#define KAVRINPRT_CXX_API
#endif
