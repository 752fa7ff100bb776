// The type library embedded in smtpqel.dll against the member table, and what
// an object tells a client about its types: the dispinterface behind
// IDispatch, the coclass behind IProvideClassInfo, and the file's version.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include <windows.h>
#include <oleauto.h>
#include <ocidl.h>

#include "ServerLibrary.h"
#include "mailer/Mailer.h"
#include "mailer/MailerClass.h"

using namespace mailer_test;

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

Ref<ITypeLib> LoadLibraryOfDll() {
  Ref<ITypeLib> library;
  const HRESULT hr = LoadTypeLibEx(Wide(Library().Path).c_str(), REGKIND_NONE, reinterpret_cast<ITypeLib**>(library.out()));
  EXPECT_EQ(hr, S_OK) << "no type library in " << Library().Path;
  return library;
}

Ref<ITypeInfo> TypeOf(ITypeLib* library, REFGUID guid) {
  Ref<ITypeInfo> info;
  EXPECT_EQ(library->GetTypeInfoOfGuid(guid, reinterpret_cast<ITypeInfo**>(info.out())), S_OK);
  return info;
}

std::string NameOf(ITypeInfo* info, MEMBERID id = MEMBERID_NIL) {
  BSTR name = nullptr;
  if (FAILED(info->GetDocumentation(id, &name, nullptr, nullptr, nullptr))) return "?";
  std::string text(name, name + SysStringLen(name));
  SysFreeString(name);
  return text;
}

// One member as both sides can state it: name, DispID, kind, argument count.
using MemberLine = std::tuple<std::string, DISPID, int, unsigned>;

std::set<MemberLine> MembersOfTable() {
  std::set<MemberLine> lines;
  for (const smtpqel::TMemberInfo& m : smtpqel::TMailer::MemberTable()) {
    const std::wstring name = m.Name;
    lines.emplace(std::string(name.begin(), name.end()), m.DispId, static_cast<int>(m.Kind), m.ArgCount);
  }
  return lines;
}

// The dispinterface's properties (variables) and methods (functions), with
// the type of each property or result, keyed by name.
struct DescribedMembers {
  std::set<MemberLine> Lines;
  std::map<std::string, VARTYPE> Types;
};

DescribedMembers MembersOfType(ITypeInfo* info) {
  DescribedMembers out;
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return out;
  for (UINT i = 0; i < attr->cVars; ++i) {
    VARDESC* var = nullptr;
    if (FAILED(info->GetVarDesc(i, &var))) continue;
    const auto kind = (var->wVarFlags & VARFLAG_FREADONLY) ? smtpqel::TMemberKind::ReadOnlyProperty
                                                           : smtpqel::TMemberKind::Property;
    const std::string name = NameOf(info, var->memid);
    out.Lines.emplace(name, var->memid, static_cast<int>(kind), 0u);
    out.Types[name] = var->elemdescVar.tdesc.vt;
    info->ReleaseVarDesc(var);
  }
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) continue;
    const std::string name = NameOf(info, func->memid);
    out.Lines.emplace(name, func->memid,
                      func->invkind == INVOKE_FUNC ? static_cast<int>(smtpqel::TMemberKind::Method) : -1,
                      static_cast<unsigned>(func->cParams));
    out.Types[name] = func->elemdescFunc.tdesc.vt;
    info->ReleaseFuncDesc(func);
  }
  info->ReleaseTypeAttr(attr);
  return out;
}

std::string Show(const std::set<MemberLine>& lines) {
  std::string text;
  for (const auto& [name, id, kind, args] : lines)
    text += "  " + name + " id " + std::to_string(id) + " kind " + std::to_string(kind) + " args " +
            std::to_string(args) + "\n";
  return text;
}

GUID GuidOf(ITypeInfo* info, TYPEKIND* kind = nullptr) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return GUID_NULL;
  const GUID guid = attr->guid;
  if (kind) *kind = attr->typekind;
  info->ReleaseTypeAttr(attr);
  return guid;
}

}  // namespace

TEST(TypeLibrary, DescribesExactlyTheMemberTable) {
  Ref<ITypeLib> library = LoadLibraryOfDll();
  ASSERT_TRUE(library.get());
  Ref<ITypeInfo> dispatch = TypeOf(library.get(), smtpqel::MailerTypes().Dispatch);
  ASSERT_TRUE(dispatch.get());
  const std::set<MemberLine> table = MembersOfTable();
  const std::set<MemberLine> described = MembersOfType(dispatch.get()).Lines;
  std::set<MemberLine> onlyTable, onlyLibrary;
  std::ranges::set_difference(table, described, std::inserter(onlyTable, onlyTable.end()));
  std::ranges::set_difference(described, table, std::inserter(onlyLibrary, onlyLibrary.end()));
  EXPECT_TRUE(onlyTable.empty()) << "in the member table, not in Mailer.idl:\n" << Show(onlyTable);
  EXPECT_TRUE(onlyLibrary.empty()) << "in Mailer.idl, not in the member table:\n" << Show(onlyLibrary);
  EXPECT_EQ(described.size(), table.size());
}

TEST(TypeLibrary, DeclaresTheTypesTheMembersAnswerWith) {
  Ref<ITypeLib> library = LoadLibraryOfDll();
  ASSERT_TRUE(library.get());
  Ref<ITypeInfo> dispatch = TypeOf(library.get(), smtpqel::MailerTypes().Dispatch);
  ASSERT_TRUE(dispatch.get());
  const auto types = MembersOfType(dispatch.get()).Types;
  const struct {
    const char* member;
    VARTYPE type;
  } cases[] = {
      {"SendMail", VT_BOOL},       {"AddAttachment", VT_BOOL}, {"AddInlineImage", VT_BSTR},
      {"LastError", VT_BSTR},      {"Timeout", VT_I4},         {"Encoding", VT_I4},
      {"KeepConnection", VT_BOOL}, {"Security", VT_BSTR},      {"Priority", VT_VARIANT},
      {"RemoteHost", VT_VARIANT},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(types.contains(c.member)) << c.member;
    EXPECT_EQ(types.at(c.member), c.type) << c.member;
  }
}

TEST(TypeLibrary, NamesTheClassItsInterfacesAndItsVersion) {
  Ref<ITypeLib> library = LoadLibraryOfDll();
  ASSERT_TRUE(library.get());
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, smtpqel::MailerTypes().Library));
  EXPECT_EQ(attr->wMajorVerNum, smtpqel::MailerTypes().MajorVersion);
  EXPECT_EQ(attr->wMinorVerNum, smtpqel::MailerTypes().MinorVersion);
  EXPECT_EQ(attr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  library->ReleaseTLibAttr(attr);

  Ref<ITypeInfo> coclass = TypeOf(library.get(), kMailerClassId);
  ASSERT_TRUE(coclass.get());
  EXPECT_EQ(NameOf(coclass.get()), "Mailer");
  // The default interface, then the default source: _Mailer and MailerEvents.
  const struct {
    int flags;
    GUID guid;
  } expected[] = {{IMPLTYPEFLAG_FDEFAULT, smtpqel::MailerTypes().Dispatch},
                  {IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, smtpqel::MailerTypes().Events}};
  for (UINT i = 0; i < 2; ++i) {
    INT flags = 0;
    HREFTYPE ref = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, expected[i].flags) << i;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
    Ref<ITypeInfo> implemented;
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, reinterpret_cast<ITypeInfo**>(implemented.out())), S_OK);
    TYPEKIND kind{};
    EXPECT_TRUE(IsEqualGUID(GuidOf(implemented.get(), &kind), expected[i].guid)) << i;
    EXPECT_EQ(kind, TKIND_DISPATCH) << i;
  }
  Ref<ITypeInfo> events = TypeOf(library.get(), smtpqel::MailerTypes().Events);
  ASSERT_TRUE(events.get());
  EXPECT_EQ(Show(MembersOfType(events.get()).Lines), Show({{"Progress", smtpqel::kMailerProgressEvent, 0, 2u}}));
}

TEST(TypeLibrary, ObjectHandsOutItsTypes) {
  Ref<IDispatch> mailer = NewMailer();
  UINT count = 7;
  ASSERT_EQ(mailer->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  Ref<ITypeInfo> info;
  ASSERT_EQ(mailer->GetTypeInfo(0, LOCALE_USER_DEFAULT, reinterpret_cast<ITypeInfo**>(info.out())), S_OK);
  TYPEKIND kind{};
  EXPECT_TRUE(IsEqualGUID(GuidOf(info.get(), &kind), smtpqel::MailerTypes().Dispatch));
  EXPECT_EQ(kind, TKIND_DISPATCH);
  Ref<ITypeInfo> none;
  EXPECT_EQ(mailer->GetTypeInfo(1, LOCALE_USER_DEFAULT, reinterpret_cast<ITypeInfo**>(none.out())), DISP_E_BADINDEX);
  EXPECT_EQ(none.get(), nullptr);

  // The dispinterface's IID gives the same object, and the class info the coclass.
  Ref<IDispatch> asDeclared;
  ASSERT_EQ(mailer->QueryInterface(smtpqel::MailerTypes().Dispatch, asDeclared.out()), S_OK);
  EXPECT_EQ(asDeclared.get(), mailer.get());
  Ref<IProvideClassInfo> provider;
  ASSERT_EQ(mailer->QueryInterface(IID_IProvideClassInfo, provider.out()), S_OK);
  Ref<ITypeInfo> coclass;
  ASSERT_EQ(provider->GetClassInfo(reinterpret_cast<ITypeInfo**>(coclass.out())), S_OK);
  EXPECT_TRUE(IsEqualGUID(GuidOf(coclass.get(), &kind), kMailerClassId));
  EXPECT_EQ(kind, TKIND_COCLASS);
  EXPECT_EQ(NameOf(coclass.get()), "Mailer");
}

TEST(TypeLibrary, FileVersionIsTheProductVersion) {
  const std::wstring path = Wide(Library().Path);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u) << "no version resource";
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::string numbers = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwProductVersionLS));
  EXPECT_EQ(numbers, SMTPQEL_PRODUCT_VERSION);
  wchar_t* text = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(Wide(SMTPQEL_PRODUCT_VERSION), std::wstring(text));
}
