// The host's outgoing event interfaces: the dispinterfaces that the
// application, part, assembly and drawing documents and model views fire
// through their connection points, with the DISPIDs and the arguments
// (natural order) of each event. A sink learns the IID of an object's
// default one through IProvideClassInfo2 (GUIDKIND_DEFAULT_SOURCE_DISP_IID).
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"

// {FCDEE4C4-D648-4C72-A88D-23A78D58C5CC}
inline constexpr IID DIID_DHostAppEvents = {0xFCDEE4C4, 0xD648, 0x4C72,
                                            {0xA8, 0x8D, 0x23, 0xA7, 0x8D, 0x58, 0xC5, 0xCC}};
// {C6D8BB26-CBD9-4C99-B47E-F944EABB7141}
inline constexpr IID DIID_DHostPartEvents = {0xC6D8BB26, 0xCBD9, 0x4C99,
                                             {0xB4, 0x7E, 0xF9, 0x44, 0xEA, 0xBB, 0x71, 0x41}};
// {C38D072E-CF82-4991-BF17-88717F22978E}
inline constexpr IID DIID_DHostAssemblyEvents = {0xC38D072E, 0xCF82, 0x4991,
                                                 {0xBF, 0x17, 0x88, 0x71, 0x7F, 0x22, 0x97, 0x8E}};
// {6748149A-BE9D-405A-9B81-E39075D57EA6}
inline constexpr IID DIID_DHostDrawingEvents = {0x6748149A, 0xBE9D, 0x405A,
                                                {0x9B, 0x81, 0xE3, 0x90, 0x75, 0xD5, 0x7E, 0xA6}};
// {994A57AD-2021-457B-8208-5122B57FCB27}
inline constexpr IID DIID_DHostViewEvents = {0x994A57AD, 0x2021, 0x457B,
                                             {0x82, 0x08, 0x51, 0x22, 0xB5, 0x7F, 0xCB, 0x27}};

// The application (DIID_DHostAppEvents).
enum HostAppEvent : DISPID {
  kAppFileOpenNotify = 1,             // (BSTR path name) a document was opened
  kAppFileNewNotify = 2,              // (IDispatch* document, LONG document type) a document was created
  kAppDestroyNotify = 3,              // () the application is closing
  kAppActiveDocChangeNotify = 4,      // () the active document changed
  kAppActiveModelDocChangeNotify = 5, // () the active model document changed
};

// Part documents (DIID_DHostPartEvents); drawings fire the same numbers
// on DIID_DHostDrawingEvents.
enum HostPartEvent : DISPID {
  kPartDestroyNotify = 2,                  // () the document is being destroyed
  kPartRegenPostNotify = 3,                // () a regeneration finished
  kPartViewNewNotify = 4,                  // () a new view was created
  kPartNewSelectionNotify = 5,             // () the selection changed
  kPartFileSaveNotify = 6,                 // (BSTR file name) the document is being saved
  kPartActiveConfigChangeNotify = 10,      // () the active configuration is about to change
  kPartActiveConfigChangePostNotify = 11,  // () the active configuration has changed
  kPartViewNewNotify2 = 14,                // (IDispatch* view) a view was added
  kPartFileSaveAsNotify = 26,              // (BSTR file name) the document is being saved under a name
};

// Assembly documents (DIID_DHostAssemblyEvents).
enum HostAssemblyEvent : DISPID {
  kAsmDestroyNotify = 2,
  kAsmRegenPostNotify = 3,
  kAsmViewNewNotify = 4,
  kAsmNewSelectionNotify = 5,
  kAsmFileSaveNotify = 6,                 // (BSTR file name)
  kAsmActiveConfigChangeNotify = 10,
  kAsmActiveConfigChangePostNotify = 11,
  kAsmViewNewNotify2 = 16,                // (IDispatch* view)
  kAsmFileSaveAsNotify = 26,              // (BSTR file name)
  kAsmComponentsChangeNotify = 44,        // (VARIANT components: an array of objects)
};

// Model views (DIID_DHostViewEvents).
enum HostViewEvent : DISPID {
  kViewRepaintNotify = 1,      // (LONG paint type) the view is about to be repainted
  kViewChangeNotify = 2,       // (VARIANT view) the view orientation changed
  kViewRepaintPostNotify = 4,  // () the repaint has finished
  kViewBufferSwapNotify = 5,   // () the frame is complete, before the buffers are swapped
  kViewDestroyNotify = 6,      // (LONG destroy type) the view is being destroyed
};

// The one destroy type of a view that ends it (others leave it).
inline constexpr LONG kViewDestroyTypeClose = 0;

// Document types as the document's GetType (slot 92) answers them.
enum HostDocumentType : LONG {
  kHostDocNone = 0,
  kHostDocPart = 1,
  kHostDocAssembly = 2,
  kHostDocDrawing = 3,
};
