#pragma once

#include <cstdint>
#include <string>

#include "core/message_kind.h"
#include "ui/colour.h"

namespace vantorelle::ui {

using core::MessageKind;

// The progress panel pProcess with its caption strip, gauge gProcess and Cancel button.
struct ProgressDisplay {
  bool panelVisible = false;
  std::string caption = "Process";
  std::uint32_t maxValue = 100;
  std::uint32_t value = 0;
  Rgb barColour = clNavy;
  Rgb backgroundColour = clWhite;
  bool gaugeVisible = false;
  bool cancelVisible = false;
};

// The Electronic ID panel pIDcode.
struct IdPanel {
  bool visible = false;
  std::string edManufacID = "0x01";
  std::string edDeviceID = "0x02";
  std::string edManufacName = " atmel";
  std::string edDeviceName;
  std::string edLockbit = "0x03";
  std::string lbLockbit = "Lock / Fuse Bit";
  std::string edLockMode;
  std::string edBootBlockID;
  std::string lbBootBlock2 = "Lock / Fuse Bit";
  std::string edBootBlockID2;
  bool edLockbitVisible = true;
  bool lbLockbitVisible = true;
  bool edLockModeVisible = true;
  bool edBootBlockIDVisible = true;
  bool lbBootBlock2Visible = true;
  bool edBootBlockID2Visible = true;
};

// The Move A to B panel pMoveAB: field texts and the three values behind them.
struct MovePanel {
  bool visible = false;
  std::string edAdrs_A = "0";
  std::string edAdrs_B = "0";
  std::string edSizeMove = "0";
  std::uint32_t addressA = 0;
  std::uint32_t addressB = 0;
  std::uint32_t size = 0;
};

// Everything the window shows, by control name: the presenter writes it from what the programmer
// reports, the Qt window renders it, and tests read it directly.
struct WindowModel {
  std::string caption;
  std::string statusText;
  MessageKind statusKind = MessageKind::Info;
  Rgb statusColour = clBlack;

  ProgressDisplay progress;

  bool pICONEnabled = true;
  // Tool bar buttons and Action-menu entries that winstat enables.
  bool sbErase = true, sbGetID = true, sbVerify = true, sbRead = true, sbBlank = true,
       sbProg = true, sbLockBit = false, sbRdLB = false;
  bool mnuErase = true, mnuGetID = true, mnuVerify = true, mnuRead = true, mnuBlank = true;

  bool pMCS51SettingVisible = false;
  bool pAVRsettingVisible = false;
  // Tag of the checked lock radio button (0 rbLock0 .. 3 rbLock123).
  std::int32_t lockRadioChecked = 0;
  bool rbLock123Enabled = true;

  std::string edBuffer = "0000";
  std::string edChecksum = "0000";
  std::string edDevice;
  std::string edVersion;
  std::string edTemp = "edTemp";
  std::string edEPRFuse;

  IdPanel idPanel;
  bool pRdLBVisible = false;
  bool pdLockBitVisible = false;
  std::int32_t mcs51LockbitIndex = 0;
  MovePanel move;

  // Drop-down lists and window geometry, which the stored settings read and write.
  std::int32_t cbPortIndex = 0;
  std::int32_t cbCheckTypeIndex = 0;
  std::int32_t windowWidth = 590;
  std::int32_t windowHeight = 480;
  std::int32_t activePage = 0;

  // The shared file dialogs: initial folders and the name Save As proposes.
  std::string openFolder;
  std::string saveFolder;
  std::string saveFileName;
};

}  // namespace vantorelle::ui
