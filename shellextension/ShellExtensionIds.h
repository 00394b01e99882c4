#pragma once
// Identifiers and resource numbers of the context-menu extension. The four
// identifiers are fixed for the product: registration, the object map and
// the type library all use these.

#include "platform/com/ComBase.h"

// {E50FD4B1-CB87-40E1-BB06-FCA373A7524F}
inline constexpr CLSID CLSID_PWGContextMenu = {
    0xE50FD4B1, 0xCB87, 0x40E1, {0xBB, 0x06, 0xFC, 0xA3, 0x73, 0xA7, 0x52, 0x4F}};
// {6A59646F-D8D1-4713-B908-2A38AE3C1DD2}
inline constexpr GUID APPID_PWGShellExtension = {
    0x6A59646F, 0xD8D1, 0x4713, {0xB9, 0x08, 0x2A, 0x38, 0xAE, 0x3C, 0x1D, 0xD2}};
// {F609DC6A-850B-4F30-86C2-C468CBC13439}
inline constexpr GUID LIBID_PWGShellExtensionLib = {
    0xF609DC6A, 0x850B, 0x4F30, {0x86, 0xC2, 0xC4, 0x68, 0xCB, 0xC1, 0x34, 0x39}};
// {A68DD9B6-9F7C-4278-9CFF-ACC0596FB52C}
inline constexpr IID IID_IPWGContextMenu = {
    0xA68DD9B6, 0x9F7C, 0x4278, {0x9C, 0xFF, 0xAC, 0xC0, 0x59, 0x6F, 0xB5, 0x2C}};

constexpr unsigned IDS_PROJNAME = 100;
constexpr unsigned IDR_PWGSHELLEXTENSION = 101; // AppID script
constexpr unsigned IDR_PWGCONTEXTMENU = 102;    // class script
constexpr unsigned IDI_PWGMENUICON = 202;

// The menu text, help text and verb.
inline constexpr char16_t kMenuText[] = u"Paperwing";

// The product key the setup program writes.
inline constexpr char16_t kProductKey[] = u"SOFTWARE\\Tarvel\\Paperwing";
