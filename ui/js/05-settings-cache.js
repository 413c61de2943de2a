// The page's one copy of the shop's settings. It is replaced whole by every
// answer of get_shop_settings and by the record a settings screen has just
// saved; it is never merged, so a reader always sees one consistent record.
// The two mail keys stay absent until the back end has answered.
let shopSettingsCache = {
  shop_name: "",
  shop_address: "",
  shop_phone: "",
  shop_email: "",
  currency: "BDT",
  gdrive_backup_folder: "",
  daily_report_time_1: "21:00",
  daily_report_time_2: "",
  drive_report_time_1: "",
  drive_report_time_2: "",
  monthly_report_day: 1,
  monthly_report_time: "09:00",
  max_backups: 10,
  daily_email_enabled: 1,
  low_stock_email_enabled: 1,
  low_stock_email_thresholds: "3,1,0",
  low_stock_ui_enabled: 1,
  low_stock_ui_threshold: 3,
  vendor_auto_order_enabled: 0,
  vendor_auto_order_threshold: 3,
};

// Never fails: when the settings cannot be read the cache keeps serving what
// it held, so the start of work goes on with the built-in currency.
async function loadShopSettings() {
  try {
    const settings = await invoke("get_shop_settings");
    if (settings && typeof settings === "object") shopSettingsCache = settings;
  } catch (err) {
    console.log("Could not load shop settings:", err);
  }
  applyCurrencySetting(shopSettingsCache.currency || "BDT");
  runPageFunction("applyShopSettingsToInvoiceForm");
  return shopSettingsCache;
}
