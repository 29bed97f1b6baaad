#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "core/format.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "settings/stored_values.h"
#include "support/rig.h"
#include "support/temp_dir.h"
#include "ui/window_settings.h"

namespace vantorelle::settings {
namespace {

using ui::FormCreate;
using ui::SaveChangedSettings;
using ui::SaveSettings;
using ui::Shutdown;

TEST(SettingsStore, TypesAndCase) {
  SettingsStore s;
  s.WriteInteger("frmEprom_Height", 520);
  s.WriteString("DEVICE", "AT89C2051");
  s.WriteString("FILES", "");
  EXPECT_EQ(s.ReadInteger("frmEprom_height").value, 520);  // one value, any case
  EXPECT_EQ(s.values().size(), 3u);
  EXPECT_EQ(s.ReadString("device").value, "AT89C2051");
  EXPECT_EQ(s.ReadString("FILES").value, "");
  EXPECT_EQ(s.ReadInteger("DEVICE").error, "Invalid data type for 'DEVICE'");
  EXPECT_EQ(s.ReadString("frmEprom_Height").error, "Invalid data type for 'frmEprom_Height'");
  s.WriteString("frmEprom_HEIGHT", "tall");  // a write replaces the value and its type
  EXPECT_FALSE(s.ReadInteger("frmEprom_height").ok());
}

TEST(SettingsStore, TextRoundTripAndDamage) {
  SettingsStore s;
  s.WriteInteger("PORT", -1);
  s.WriteString("FILES", "/home/a \"b\"\\c/");
  const std::string text = s.Serialize();
  EXPECT_NE(text.find("REGEDIT4"), std::string::npos);
  EXPECT_NE(text.find("\"PORT\"=dword:ffffffff"), std::string::npos);
  const SettingsStore back = SettingsStore::Parse(text);
  EXPECT_EQ(back.ReadInteger("PORT").value, -1);
  EXPECT_EQ(back.ReadString("FILES").value, "/home/a \"b\"\\c/");

  std::size_t damaged = 0;
  const SettingsStore partial = SettingsStore::Parse(
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Vantorelle\\Ostrel]\n\"PORT\"=dword:00000002\n"
      "\"CHECK\x01SUM=dword:zz\n\"DEVICE\"=\"AT89C51\n\"Epr_eep\"=dword:123456789\n"
      "garbage\n\"X\"=hex:01,02\n\"mcs51_ModeLock\"=dword:00000003",
      &damaged);
  EXPECT_EQ(damaged, 4u);
  EXPECT_EQ(partial.ReadInteger("PORT").value, 2);
  EXPECT_EQ(partial.ReadInteger("mcs51_ModeLock").value, 3);
  EXPECT_FALSE(partial.ReadInteger("X").ok());  // kept, but neither a number nor a string
}

TEST(SettingsFile, AtomicSaveAndDamagedFile) {
  test::TempDir dir;
  SettingsFile file(dir.path() / "Vantorelle" / "Ostrel.reg");
  SettingsStore empty = file.Load();
  EXPECT_TRUE(empty.values().empty());
  SettingsStore s;
  s.WriteInteger("PORT", 1);
  ASSERT_TRUE(file.Save(s));
  EXPECT_EQ(file.Load().ReadInteger("port").value, 1);

  // A damaged line is skipped, the other values stay, and the damaged file is kept aside.
  {
    std::ofstream out(file.path(), std::ios::app);
    out << "\"broken\n\"CHECKSUM\"=dword:00000001\n";
  }
  SettingsStore loaded = file.Load();
  EXPECT_EQ(file.damagedLines(), 1u);
  EXPECT_EQ(loaded.ReadInteger("CHECKSUM").value, 1);
  ASSERT_TRUE(file.Save(loaded));
  auto backup = file.path();
  backup += ".damaged";
  EXPECT_TRUE(std::filesystem::exists(backup));

  // A settings path that is a folder cannot be read: nothing is lost by saving over it.
  SettingsFile folder(dir.path());
  folder.Load();
  EXPECT_TRUE(folder.unreadable());
  EXPECT_FALSE(folder.Save(s));
}

TEST(SettingsFile, OnlyASaneRegularFileIsRead) {
  test::TempDir dir;
  // A FIFO is not opened (opening it would wait for a writer), nor is a device; saving is then
  // blocked so the file stays what it is.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.reg").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.reg");
  for (const char* name : {"fifo.reg", "zero.reg"}) {
    SettingsFile file(dir.path() / name);
    EXPECT_TRUE(file.Load().values().empty()) << name;
    EXPECT_TRUE(file.unreadable()) << name;
    EXPECT_NE(file.warning().find("not a regular file"), std::string::npos) << name;
    EXPECT_FALSE(file.Save(SettingsStore{})) << name;
  }
  // Past the size limit: damaged, kept aside at the next save, and not read whole.
  const auto big = dir.path() / "big.reg";
  {
    std::ofstream out(big, std::ios::binary);
    out << "REGEDIT4\n\"DEVICE\"=\"AT89C2051\"\n";
    out << std::string(SettingsFile::MaxSize, ';');
  }
  SettingsFile file(big);
  EXPECT_TRUE(file.Load().values().empty());
  EXPECT_NE(file.warning().find("larger than 1 MiB"), std::string::npos);
  SettingsStore store;
  store.WriteString("DEVICE", "AT89C51");
  EXPECT_TRUE(file.Save(store));
  EXPECT_GT(std::filesystem::file_size(dir.path() / "big.reg.damaged"), SettingsFile::MaxSize);
  EXPECT_EQ(file.Load().ReadString("DEVICE").value, "AT89C51");
  EXPECT_TRUE(file.warning().empty());
}

// What the registry editor of Windows exports: UTF-16LE after a byte-order mark, lines ending
// in CR LF. Read as the program's own file; UTF-16 that is broken is said to be not understood.
TEST(SettingsFile, ARegistryEditorExportIsRead) {
  test::TempDir dir;
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Vantorelle\\Ostrel]\r\n"
      "\"DEVICE\"=\"AT89C2051\"\r\n\"PORT\"=dword:00000002\r\n\"FILES\"=\"C:\\\\Chips \u00e9\"\r\n";
  auto utf16 = [](const std::string& utf8, bool breakIt) {
    std::string out = "\xFF\xFE";
    // The test text is ASCII but for one e with an acute accent (U+00E9).
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      unsigned c = static_cast<unsigned char>(utf8[i]);
      if (c == 0xC3) c = 0xC0 | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    if (breakIt) out += std::string("\x00\xDC", 2);  // a lone low surrogate
    return out;
  };
  std::ofstream(dir.path() / "export.reg", std::ios::binary) << utf16(text, false);
  SettingsFile file(dir.path() / "export.reg");
  const SettingsStore store = file.Load();
  EXPECT_TRUE(file.warning().empty()) << file.warning();
  EXPECT_EQ(store.ReadString("device").value, "AT89C2051");
  EXPECT_EQ(store.ReadInteger("PORT").value, 2);
  EXPECT_EQ(store.ReadString("FILES").value, "C:\\Chips \u00e9");

  std::ofstream(dir.path() / "broken.reg", std::ios::binary) << utf16(text, true);
  SettingsFile broken(dir.path() / "broken.reg");
  EXPECT_TRUE(broken.Load().values().empty());
  EXPECT_NE(broken.warning().find("not understood"), std::string::npos);
}

// Many values, each found by its name in any case, the first spelling kept.
TEST(SettingsStore, ManyValuesByName) {
  std::string text = "REGEDIT4\n";
  for (int i = 0; i < 20000; ++i) text += core::Format("\"V%d\"=dword:%08x\n", i, i);
  text += "\"v7\"=\"seven\"\n";
  const SettingsStore store = SettingsStore::Parse(text);
  EXPECT_EQ(store.values().size(), 20000u);
  EXPECT_EQ(store.ReadInteger("v19999").value, 19999);
  EXPECT_EQ(store.ReadString("V7").value, "seven");
  EXPECT_EQ(store.values()[7].name, "V7");
}

// The start-up's values, read in their order: a wrong type ends the reading there, and says
// whether the device is still chosen.
TEST(StoredValues, ReadingStopsAtTheFirstWrongType) {
  struct Case {
    const char* wrong;  // the value stored as the wrong type, or none
    bool beforeDevice;
    bool portRead, tagRead, deviceRead, lockRead;
  };
  for (const Case& c : {Case{nullptr, false, true, true, true, true},
                        Case{"CHECKSUM", true, true, false, false, false},
                        Case{"frmEprom_height", true, true, true, false, false},
                        Case{"Epr_tarvin", false, true, true, true, false}}) {
    SettingsStore s;
    StoredValues v;
    v.port = 2;
    v.deviceTag = 122;
    v.device = "AT89C2051";
    v.lockMode = 2;
    WriteValues(v, s);
    if (c.wrong != nullptr) s.WriteString(c.wrong, "wrong");
    const ValuesRead r = ReadValues(s);
    const std::string what = c.wrong != nullptr ? c.wrong : "none";
    EXPECT_EQ(r.error.value_or("none"),
              c.wrong != nullptr ? "Invalid data type for '" + what + "'" : "none");
    EXPECT_EQ(r.stoppedBeforeDevice, c.beforeDevice) << what;
    EXPECT_EQ(r.port == 2, c.portRead) << what;
    EXPECT_EQ(r.deviceTag == 122, c.tagRead) << what;
    EXPECT_EQ(r.device == "AT89C2051", c.deviceRead) << what;
    EXPECT_EQ(r.lockMode == 2, c.lockRead) << what;
  }
}

TEST(Lifecycle, FirstStartPicture) {
  auto rig = test::MakeRig();
  auto& p = rig->p;
  auto& window = rig->window;
  SettingsStore none;
  EXPECT_FALSE(FormCreate(p, window, &none).has_value());
  EXPECT_EQ(window.model.caption, core::CaptionPrefix);
  EXPECT_EQ(p.state.bufferSize, 0u);
  EXPECT_EQ(p.state.portNumber, 1);
  EXPECT_EQ(window.model.edBuffer, " 0xFFFFFFFF");
  EXPECT_EQ(window.model.edChecksum, "0x0000");
  EXPECT_EQ(window.model.windowWidth, 590);
  EXPECT_EQ(window.model.windowHeight, 480);
  EXPECT_EQ(p.buffer[131071], 0xFF);
  EXPECT_TRUE(window.model.statusText.empty());
}

TEST(Lifecycle, SettingsRoundTrip) {
  SettingsStore store;
  {
    auto rig = test::MakeRig();
    FormCreate(rig->p, rig->window, &store);
    rig->Select("AT89C2051");
    rig->p.SetLockMode(2);
    rig->window.ChoosePortIndex(2);
    rig->window.ChooseChecksumKind(1);
    rig->window.model.windowWidth = 700;
    rig->window.model.windowHeight = 520;
    rig->window.model.openFolder = "/tmp/images/";
    Shutdown(rig->p, rig->window.model, store);
  }
  EXPECT_EQ(store.values().size(), 13u);
  EXPECT_EQ(store.values().back().name, "frmEprom_Height");
  EXPECT_EQ(store.ReadInteger("Epr_Skip0xFF").value, 0);
  auto rig = test::MakeRig();
  auto& p = rig->p;
  auto& window = rig->window;
  ASSERT_FALSE(FormCreate(p, window, &store).has_value());
  EXPECT_EQ(window.model.windowWidth, 700);
  EXPECT_EQ(window.model.windowHeight, 520);
  EXPECT_EQ(p.state.bufferSize, 2048u);
  EXPECT_EQ(p.state.deviceCommand, "D1051\n");
  EXPECT_EQ(window.model.edDevice, "AT89C2051");
  EXPECT_EQ(p.state.lockMode, 2);  // restored after the re-selection
  EXPECT_EQ(window.model.lockRadioChecked, 2);
  EXPECT_FALSE(window.model.rbLock123Enabled);
  EXPECT_EQ(p.state.portNumber, 3);
  EXPECT_EQ(window.model.edChecksum.substr(0, 3), " 0x");
  EXPECT_EQ(window.model.saveFolder, "/tmp/images/");
}

TEST(Lifecycle, StoredValuesOfEveryKind) {
  auto start = [](SettingsStore& s) {
    auto rig = test::MakeRig();
    auto error = FormCreate(rig->p, rig->window, &s);
    return std::make_pair(std::move(rig), error);
  };
  {
    SettingsStore s;  // a stored device name different from the catalogue's caption
    s.WriteInteger("Epr_eep", 39);
    s.WriteInteger("Epr_DeviceID", 102);
    s.WriteString("DEVICE", "My board chip");
    s.WriteInteger("PORT", 4);
    auto [rig, error] = start(s);
    EXPECT_FALSE(error);
    EXPECT_EQ(rig->p.state.bufferSize, 8192u);
    EXPECT_EQ(rig->window.model.edDevice, "My board chip");
    EXPECT_EQ(rig->window.model.cbPortIndex, 4);
    EXPECT_EQ(rig->p.state.portNumber, 1);
  }
  {
    SettingsStore s;  // the AVR layout comes only from a stored family
    s.WriteInteger("Epr_eep", 14);
    auto [rig, error] = start(s);
    EXPECT_EQ(rig->p.state.bufferSize, 0u);
    EXPECT_TRUE(rig->window.model.pAVRsettingVisible);
  }
  {
    SettingsStore s;  // a wrong type stops the load at that value and the start-up after it
    s.WriteInteger("CHECKSUM", 1);
    s.WriteString("PORT", "Com2");
    auto [rig, error] = start(s);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "Invalid data type for 'PORT'");
    EXPECT_EQ(rig->window.model.cbCheckTypeIndex, 0);
    EXPECT_EQ(rig->window.model.caption, "");  // the buffer fill never ran
  }
  // A stored lock mode that the chip does not offer is no lock at all.
  for (auto [device, mode, expected] : {std::tuple{102, 7, 0}, std::tuple{102, -1, 0},
                                        std::tuple{122, 3, 0}, std::tuple{102, 3, 3}}) {
    SettingsStore s;
    s.WriteInteger("Epr_eep", 39);
    s.WriteInteger("Epr_DeviceID", device);
    s.WriteInteger("mcs51_ModeLock", mode);
    auto [rig, error] = start(s);
    EXPECT_EQ(rig->p.state.lockMode, expected) << device << " " << mode;
    EXPECT_EQ(rig->window.model.lockRadioChecked, expected) << device << " " << mode;
  }
}

// A start-up that a value of the wrong type stopped costs no other stored value: what the user
// did not change is written back as it was, what the user changed is saved.
TEST(Lifecycle, AWrongTypeCostsNoOtherStoredValue) {
  SettingsStore file;
  file.WriteString("CHECKSUM", "two");  // the wrong type, early in the load order
  file.WriteString("DEVICE", "AT89C2051");
  file.WriteString("FILES", "/home/me/firmware/");
  file.WriteInteger("Epr_eep", 39);
  file.WriteInteger("Epr_DeviceID", 122);
  file.WriteInteger("mcs51_ModeLock", 2);
  auto rig = test::MakeRig();
  ASSERT_TRUE(FormCreate(rig->p, rig->window, &file).has_value());
  SettingsStore atStart;
  SaveSettings(rig->p, rig->window.model, atStart);

  SettingsStore saved = file;
  SaveChangedSettings(rig->p, rig->window.model, atStart, saved);
  EXPECT_EQ(saved.Serialize(), file.Serialize());

  rig->window.ChoosePortIndex(2);
  SaveChangedSettings(rig->p, rig->window.model, atStart, saved);
  EXPECT_EQ(saved.ReadInteger("PORT").value, 2);
  EXPECT_EQ(saved.ReadString("DEVICE").value, "AT89C2051");
  EXPECT_EQ(saved.ReadString("FILES").value, "/home/me/firmware/");
  EXPECT_EQ(saved.ReadInteger("mcs51_ModeLock").value, 2);
  EXPECT_FALSE(saved.ReadInteger("CHECKSUM").ok());  // kept for the user to see
}

}  // namespace
}  // namespace vantorelle::settings
