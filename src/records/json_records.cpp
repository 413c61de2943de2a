// The field list of every record, declared once; the same list drives the
// record's writer and, for the input records, its reader.
#include <array>
#include <tuple>
#include <type_traits>

#include "records/json.h"

namespace qorvane::json {
// Named rather than anonymous: the names of write-only records are unused but
// stay declared beside their fields.
namespace forms {

// What an absent key (or an array that has ended) gives a field.
enum class WhenAbsent {
    fails,         // a required field: the missing-field or length message
    none,          // an optional field: none, but its array element must be there
    takes_default, // the field's default; the array form may end before it
};

// True only for std::optional<T>; field() uses it to choose the absent-key rule, e.g.
// Product::category (std::optional<std::string>) gets none while Product::name (std::string) gets
// fails.
template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

// One entry of a record's field list: the JSON key, the member it maps to, what reading does when
// the key or array element is missing, and a default maker that is set only when when_absent is
// takes_default and null otherwise; the readers call it only in that case.
template <typename Record, typename Member>
struct Field {
    // Compared byte for byte with each object key when reading, and passed to append_string as the
    // key when writing.
    std::string_view key;
    // Applied with .* by both the writer and the readers; its type fixes Member, which in turn
    // decides the optional or required rule and the read overload used.
    Member Record::*member;
    WhenAbsent when_absent;
    Member (*make_default)();
};

// A field that is required, or optional when its type is.
template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
    // The rule is picked at compile time from the member's type; make_default stays null because a
    // none or fails field never calls it.
    return {key, member, is_optional<Member> ? WhenAbsent::none : WhenAbsent::fails, nullptr};
}

// A field that takes a default when its key is absent.
template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member, Member (*make_default)()) {
    // Member is deduced from both the member pointer and the default maker, so their types must
    // agree exactly; this is why Vendor::product_count passes constant<std::int64_t{0}>, since
    // constant<0> would return int and the deduction would clash.
    return {key, member, WhenAbsent::takes_default, make_default};
}

// Turns a compile-time value into a function returning it, so a plain constant can serve as a
// default maker; the return type is that of value, so value must already have the member's exact
// type.
template <auto value>
auto constant() {
    return value;
}
std::string empty_text() { return {}; }
// Default maker of InvoiceInput::courier_cost.
double zero_amount() { return 0; }
// Default maker for optional fields that an array may leave off its end, such as Product's vendor
// fields; it yields none, the same result an absent optional key gives in object form.
template <typename T>
std::optional<T> no_value() {
    return std::nullopt;
}

// Declared only: every record handed to the readers or the writer needs a specialization with a
// name and a fields tuple, or the build fails.
template <typename Record>
struct Form;

template <>
struct Form<SessionUser> {
    // Used only in the readers' error messages, e.g. "expected struct SessionUser with 4
    // elements".
    static constexpr std::string_view name = "SessionUser";
    // SessionUser is only written, so this order is simply the key order of its JSON object.
    static constexpr auto fields = std::make_tuple(field("id", &SessionUser::id), field("name", &SessionUser::name),
                                                   field("email", &SessionUser::email), field("role", &SessionUser::role));
};

template <>
struct Form<User> {
    static constexpr std::string_view name = "User";
    static constexpr auto fields =
        std::make_tuple(field("id", &User::id), field("name", &User::name), field("email", &User::email),
                        field("role", &User::role), field("active", &User::active), field("created_at", &User::created_at));
};

template <>
struct Form<StockAlert> {
    static constexpr std::string_view name = "StockAlert";
    static constexpr auto fields =
        std::make_tuple(field("id", &StockAlert::id), field("name", &StockAlert::name), field("unit", &StockAlert::unit),
                        field("stock_qty", &StockAlert::stock_qty), field("threshold", &StockAlert::threshold));
};

template <>
struct Form<EmailPayload> {
    static constexpr std::string_view name = "EmailPayload";
    // EmailPayload is also read; with no defaults, its array form must hold exactly four elements,
    // and an object must carry every key whose member is not an optional type.
    static constexpr auto fields = std::make_tuple(
        field("subject", &EmailPayload::subject), field("body", &EmailPayload::body),
        field("attachment_filename", &EmailPayload::attachment_filename),
        field("attachment_data_base64", &EmailPayload::attachment_data_base64));
};

template <>
struct Form<CustomEmailPayload> {
    static constexpr std::string_view name = "CustomEmailPayload";
    static constexpr auto fields = std::make_tuple(
        field("to_email", &CustomEmailPayload::to_email), field("subject", &CustomEmailPayload::subject),
        field("html_body", &CustomEmailPayload::html_body), field("plain_body", &CustomEmailPayload::plain_body));
};

template <>
struct Form<EmailResult> {
    static constexpr std::string_view name = "EmailResult";
    // Written only; the output is {"success":…,"message":…} in this order.
    static constexpr auto fields =
        std::make_tuple(field("success", &EmailResult::success), field("message", &EmailResult::message));
};

template <>
struct Form<BackupInfo> {
    static constexpr std::string_view name = "BackupInfo";
    static constexpr auto fields =
        std::make_tuple(field("file_name", &BackupInfo::file_name), field("full_path", &BackupInfo::full_path),
                        field("created_at", &BackupInfo::created_at), field("size_kb", &BackupInfo::size_kb));
};

template <>
struct Form<BackupResult> {
    static constexpr std::string_view name = "BackupResult";
    static constexpr auto fields =
        std::make_tuple(field("success", &BackupResult::success), field("message", &BackupResult::message),
                        field("backup_path", &BackupResult::backup_path));
};

template <>
struct Form<InstantBackupStatus> {
    static constexpr std::string_view name = "InstantBackupStatus";
    static constexpr auto fields = std::make_tuple(
        field("local_count", &InstantBackupStatus::local_count), field("local_folder", &InstantBackupStatus::local_folder),
        field("gdrive_configured", &InstantBackupStatus::gdrive_configured),
        field("gdrive_count", &InstantBackupStatus::gdrive_count),
        field("gdrive_folder", &InstantBackupStatus::gdrive_folder),
        field("backup_location_text", &InstantBackupStatus::backup_location_text),
        field("synchronised_folder_example", &InstantBackupStatus::synchronised_folder_example));
};

template <>
struct Form<SalesReportDay> {
    static constexpr std::string_view name = "SalesReportDay";
    // Key order matches the member order of SalesReportDay.
    static constexpr auto fields = std::make_tuple(
        field("date", &SalesReportDay::date), field("sales_total", &SalesReportDay::sales_total),
        field("cost_of_goods", &SalesReportDay::cost_of_goods), field("gross_profit", &SalesReportDay::gross_profit),
        field("daily_operating_cost", &SalesReportDay::daily_operating_cost),
        field("daily_wastage_loss", &SalesReportDay::daily_wastage_loss),
        field("net_profit", &SalesReportDay::net_profit), field("invoice_count", &SalesReportDay::invoice_count));
};

template <>
struct Form<TopProduct> {
    static constexpr std::string_view name = "TopProduct";
    static constexpr auto fields =
        std::make_tuple(field("name", &TopProduct::name), field("total_qty", &TopProduct::total_qty),
                        field("total_revenue", &TopProduct::total_revenue));
};

template <>
struct Form<SalesReport> {
    static constexpr std::string_view name = "SalesReport";
    static constexpr auto fields = std::make_tuple(
        field("start_date", &SalesReport::start_date), field("end_date", &SalesReport::end_date),
        field("total_sales", &SalesReport::total_sales), field("total_invoices", &SalesReport::total_invoices),
        field("total_cost_of_goods", &SalesReport::total_cost_of_goods),
        field("gross_profit", &SalesReport::gross_profit),
        field("gross_profit_margin", &SalesReport::gross_profit_margin),
        field("total_tax_collected", &SalesReport::total_tax_collected),
        field("total_discount_given", &SalesReport::total_discount_given),
        field("total_courier_collected", &SalesReport::total_courier_collected),
        field("average_invoice_value", &SalesReport::average_invoice_value),
        field("daily_breakdown", &SalesReport::daily_breakdown), field("top_products", &SalesReport::top_products),
        field("estimated_operating_cost", &SalesReport::estimated_operating_cost),
        field("wastage_loss_in_period", &SalesReport::wastage_loss_in_period),
        field("estimated_net_profit", &SalesReport::estimated_net_profit),
        field("profit_margin_percent", &SalesReport::profit_margin_percent));
};

template <>
struct Form<DashboardStats> {
    static constexpr std::string_view name = "DashboardStats";
    static constexpr auto fields = std::make_tuple(
        field("today_sales_total", &DashboardStats::today_sales_total),
        field("today_invoice_count", &DashboardStats::today_invoice_count),
        field("today_gross_profit", &DashboardStats::today_gross_profit),
        field("today_net_profit", &DashboardStats::today_net_profit),
        field("today_courier_collected", &DashboardStats::today_courier_collected),
        field("week_sales_total", &DashboardStats::week_sales_total),
        field("week_invoice_count", &DashboardStats::week_invoice_count),
        field("week_gross_profit", &DashboardStats::week_gross_profit),
        field("week_net_profit", &DashboardStats::week_net_profit),
        field("week_courier_collected", &DashboardStats::week_courier_collected),
        field("month_sales_total", &DashboardStats::month_sales_total),
        field("month_invoice_count", &DashboardStats::month_invoice_count),
        field("month_gross_profit", &DashboardStats::month_gross_profit),
        field("month_net_profit", &DashboardStats::month_net_profit),
        field("month_courier_collected", &DashboardStats::month_courier_collected),
        field("daily_operating_cost", &DashboardStats::daily_operating_cost),
        field("low_stock_products", &DashboardStats::low_stock_products),
        field("near_expiry_products", &DashboardStats::near_expiry_products),
        field("total_products", &DashboardStats::total_products));
};

template <>
struct Form<InvoiceItemInput> {
    static constexpr std::string_view name = "InvoiceItemInput";
    // Read as well as written; with no defaults, the array form needs exactly six elements, e.g. a
    // five-element array fails with "invalid length 5, expected struct InvoiceItemInput with 6
    // elements".
    static constexpr auto fields = std::make_tuple(
        field("product_id", &InvoiceItemInput::product_id), field("description", &InvoiceItemInput::description),
        field("unit", &InvoiceItemInput::unit), field("qty", &InvoiceItemInput::qty),
        field("unit_price", &InvoiceItemInput::unit_price),
        field("purchase_price_at_sale", &InvoiceItemInput::purchase_price_at_sale));
};

template <>
struct Form<InvoiceInput> {
    static constexpr std::string_view name = "InvoiceInput";
    // Seventeen fields; only courier_cost has a default. In the array form that default only ever
    // fills a missing element when grand_total, which follows it and has none, is missing too, so
    // every array shorter than 17 elements fails; an object without courier_cost reads it as 0.
    static constexpr auto fields = std::make_tuple(
        field("invoice_number", &InvoiceInput::invoice_number), field("date", &InvoiceInput::date),
        field("from_name", &InvoiceInput::from_name), field("from_address", &InvoiceInput::from_address),
        field("from_contact", &InvoiceInput::from_contact), field("to_name", &InvoiceInput::to_name),
        field("to_address", &InvoiceInput::to_address), field("to_contact", &InvoiceInput::to_contact),
        field("items", &InvoiceInput::items), field("tax_rate", &InvoiceInput::tax_rate),
        field("discount_raw", &InvoiceInput::discount_raw), field("notes", &InvoiceInput::notes),
        field("subtotal", &InvoiceInput::subtotal), field("tax_amount", &InvoiceInput::tax_amount),
        field("discount_amount", &InvoiceInput::discount_amount),
        field("courier_cost", &InvoiceInput::courier_cost, &zero_amount),
        field("grand_total", &InvoiceInput::grand_total));
};

template <>
struct Form<InvoiceSummary> {
    static constexpr std::string_view name = "InvoiceSummary";
    static constexpr auto fields = std::make_tuple(
        field("id", &InvoiceSummary::id), field("invoice_number", &InvoiceSummary::invoice_number),
        field("date", &InvoiceSummary::date), field("to_name", &InvoiceSummary::to_name),
        field("grand_total", &InvoiceSummary::grand_total), field("created_at", &InvoiceSummary::created_at));
};

// The stored invoice writes its id first and its creation time last, around
// the invoice's own fields in the order the page sends them.
template <>
struct Form<InvoiceDetail> {
    static constexpr std::string_view name = "InvoiceDetail";
    // The InvoiceInput entries hold pointers to InvoiceInput members; .* accepts such a pointer on
    // an InvoiceDetail object only because InvoiceDetail has InvoiceInput as a base. The result is
    // 19 keys: id, the 17 invoice keys, then created_at.
    static constexpr auto fields =
        std::tuple_cat(std::make_tuple(field("id", &InvoiceDetail::id)), Form<InvoiceInput>::fields,
                       std::make_tuple(field("created_at", &InvoiceDetail::created_at)));
};

template <>
struct Form<Product> {
    static constexpr std::string_view name = "Product";
    // Twelve fields. A 10-element array reads, with vendor_id and vendor_company set to none by
    // no_value; a 9-element array fails at created_at, optional but without a default, with
    // "invalid length 9, expected struct Product with 12 elements".
    static constexpr auto fields = std::make_tuple(
        field("id", &Product::id), field("name", &Product::name), field("unit", &Product::unit),
        field("purchase_price", &Product::purchase_price), field("sale_price", &Product::sale_price),
        field("stock_qty", &Product::stock_qty), field("low_stock_alert", &Product::low_stock_alert),
        field("category", &Product::category), field("expiry_date", &Product::expiry_date),
        field("created_at", &Product::created_at),
        // The two vendor fields came later: an array form may end before them.
        field("vendor_id", &Product::vendor_id, &no_value<std::int64_t>),
        field("vendor_company", &Product::vendor_company, &no_value<std::string>));
};

template <>
struct Form<Vendor> {
    static constexpr std::string_view name = "Vendor";
    // Nine fields, only product_count defaulted: an object without that key reads it as 0, an
    // 8-element array reads, and a 7-element one fails with "invalid length 7, expected struct
    // Vendor with 9 elements".
    static constexpr auto fields = std::make_tuple(
        field("id", &Vendor::id), field("name", &Vendor::name), field("company", &Vendor::company),
        field("phone", &Vendor::phone), field("email", &Vendor::email), field("address", &Vendor::address),
        field("min_purchase_amount", &Vendor::min_purchase_amount), field("created_at", &Vendor::created_at),
        field("product_count", &Vendor::product_count, &constant<std::int64_t{0}>));
};

template <>
struct Form<VendorProduct> {
    static constexpr std::string_view name = "VendorProduct";
    static constexpr auto fields =
        std::make_tuple(field("id", &VendorProduct::id), field("name", &VendorProduct::name),
                        field("unit", &VendorProduct::unit), field("stock_qty", &VendorProduct::stock_qty),
                        field("sale_price", &VendorProduct::sale_price));
};

template <>
struct Form<VendorStats> {
    static constexpr std::string_view name = "VendorStats";
    static constexpr auto fields = std::make_tuple(
        field("total_vendors", &VendorStats::total_vendors),
        field("largest_supplier_name", &VendorStats::largest_supplier_name),
        field("largest_supplier_count", &VendorStats::largest_supplier_count),
        field("single_product_vendors", &VendorStats::single_product_vendors),
        field("multi_product_vendors", &VendorStats::multi_product_vendors));
};

template <>
struct Form<ExpiredProduct> {
    static constexpr std::string_view name = "ExpiredProduct";
    static constexpr auto fields = std::make_tuple(
        field("id", &ExpiredProduct::id), field("name", &ExpiredProduct::name), field("unit", &ExpiredProduct::unit),
        field("stock_qty", &ExpiredProduct::stock_qty), field("purchase_price", &ExpiredProduct::purchase_price),
        field("total_value", &ExpiredProduct::total_value), field("expiry_date", &ExpiredProduct::expiry_date),
        field("vendor_name", &ExpiredProduct::vendor_name), field("category", &ExpiredProduct::category));
};

template <>
struct Form<WastageEntry> {
    static constexpr std::string_view name = "WastageEntry";
    // Read as well as written; no field has a default, so the array form takes exactly twelve
    // elements.
    static constexpr auto fields = std::make_tuple(
        field("id", &WastageEntry::id), field("product_id", &WastageEntry::product_id),
        field("product_name", &WastageEntry::product_name), field("qty", &WastageEntry::qty),
        field("purchase_price_each", &WastageEntry::purchase_price_each),
        field("total_loss", &WastageEntry::total_loss), field("status", &WastageEntry::status),
        field("notes", &WastageEntry::notes), field("supplier_name", &WastageEntry::supplier_name),
        field("credit_amount", &WastageEntry::credit_amount), field("resolved_at", &WastageEntry::resolved_at),
        field("created_at", &WastageEntry::created_at));
};

template <>
struct Form<WastageSummary> {
    static constexpr std::string_view name = "WastageSummary";
    static constexpr auto fields = std::make_tuple(
        field("total_write_off_loss", &WastageSummary::total_write_off_loss),
        field("total_pending_value", &WastageSummary::total_pending_value),
        field("total_credit_balance", &WastageSummary::total_credit_balance),
        field("write_off_this_month", &WastageSummary::write_off_this_month));
};

template <>
struct Form<ShopSettings> {
    static constexpr std::string_view name = "ShopSettings";
    // Twenty-two fields; from currency on, each has a default, so an object may omit any of those
    // keys and an array may end anywhere after gmail_app_password, its sixth element. An array of
    // five or fewer elements fails, because the first six fields have no default.
    static constexpr auto fields = std::make_tuple(
        field("shop_name", &ShopSettings::shop_name), field("shop_address", &ShopSettings::shop_address),
        field("shop_phone", &ShopSettings::shop_phone), field("shop_email", &ShopSettings::shop_email),
        field("gmail_user", &ShopSettings::gmail_user),
        field("gmail_app_password", &ShopSettings::gmail_app_password),
        field("currency", &ShopSettings::currency, &default_currency),
        field("gdrive_backup_folder", &ShopSettings::gdrive_backup_folder, &empty_text),
        field("daily_report_time_1", &ShopSettings::daily_report_time_1, &default_daily_report_time),
        field("daily_report_time_2", &ShopSettings::daily_report_time_2, &empty_text),
        field("drive_report_time_1", &ShopSettings::drive_report_time_1, &empty_text),
        field("drive_report_time_2", &ShopSettings::drive_report_time_2, &empty_text),
        field("monthly_report_day", &ShopSettings::monthly_report_day, &constant<settings_defaults::monthly_report_day>),
        field("monthly_report_time", &ShopSettings::monthly_report_time, &default_monthly_report_time),
        field("max_backups", &ShopSettings::max_backups, &constant<settings_defaults::max_backups>),
        field("daily_email_enabled", &ShopSettings::daily_email_enabled, &constant<settings_defaults::daily_email_enabled>),
        field("low_stock_email_enabled", &ShopSettings::low_stock_email_enabled,
              &constant<settings_defaults::low_stock_email_enabled>),
        field("low_stock_email_thresholds", &ShopSettings::low_stock_email_thresholds, &default_low_stock_thresholds),
        field("low_stock_ui_enabled", &ShopSettings::low_stock_ui_enabled, &constant<settings_defaults::low_stock_ui_enabled>),
        field("low_stock_ui_threshold", &ShopSettings::low_stock_ui_threshold,
              &constant<settings_defaults::low_stock_ui_threshold>),
        field("vendor_auto_order_enabled", &ShopSettings::vendor_auto_order_enabled,
              &constant<settings_defaults::vendor_auto_order_enabled>),
        field("vendor_auto_order_threshold", &ShopSettings::vendor_auto_order_threshold,
              &constant<settings_defaults::vendor_auto_order_threshold>));
};

template <>
struct Form<Expense> {
    static constexpr std::string_view name = "Expense";
    // Read as well as written; without defaults the array form takes exactly seven elements.
    static constexpr auto fields = std::make_tuple(
        field("id", &Expense::id), field("name", &Expense::name), field("category", &Expense::category),
        field("amount", &Expense::amount), field("frequency", &Expense::frequency), field("notes", &Expense::notes),
        field("created_at", &Expense::created_at));
};

template <>
struct Form<Employee> {
    static constexpr std::string_view name = "Employee";
    // Read as well as written; without defaults the array form takes exactly nine elements.
    static constexpr auto fields = std::make_tuple(
        field("id", &Employee::id), field("name", &Employee::name), field("designation", &Employee::designation),
        field("salary", &Employee::salary), field("salary_frequency", &Employee::salary_frequency),
        field("phone", &Employee::phone), field("joining_date", &Employee::joining_date),
        field("active", &Employee::active), field("created_at", &Employee::created_at));
};

template <>
struct Form<CostSummary> {
    static constexpr std::string_view name = "CostSummary";
    static constexpr auto fields = std::make_tuple(
        field("total_monthly_expenses", &CostSummary::total_monthly_expenses),
        field("total_monthly_salaries", &CostSummary::total_monthly_salaries),
        field("total_monthly_cost", &CostSummary::total_monthly_cost),
        field("daily_equivalent_cost", &CostSummary::daily_equivalent_cost));
};

// decltype names a const tuple, because a constexpr static member is const; remove_cv_t strips
// that before counting, giving e.g. 12 for Product.
template <typename Record>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cv_t<decltype(Form<Record>::fields)>>;

// Calls visit(index, field) for each field in declaration order until it answers false.
template <typename Record, typename Visit>
void for_each_field(Visit&& visit) {
    // The && fold runs the calls left to right and stops at the first false, so indices go 0, 1, 2
    // and so on, and a visitor can end the walk early; std::get needs a constant index, which the
    // index_sequence pack supplies.
    [&]<std::size_t... index>(std::index_sequence<index...>) {
        (visit(index, std::get<index>(Form<Record>::fields)) && ...);
    }(std::make_index_sequence<field_count<Record>>{});
}

// Writes {"key":value,…} with keys in field order and no whitespace; a comma precedes every field
// but the first, and each value goes through the append_json overload for its member type. Every
// field is written, optional ones included.
template <typename Record>
void write_record(std::string& out, const Record& record) {
    out += '{';
    for_each_field<Record>([&](std::size_t index, const auto& field) {
        if (index != 0)
            out += ',';
        append_string(out, field.key);
        out += ':';
        append_json(out, record.*field.member);
        return true;
    });
    out += '}';
}

// Reads one JSON value through the read overload for the member's type; on failure the member
// keeps its old value and the error is returned, and on success the member is replaced and nothing
// is returned.
template <typename Member>
std::optional<Error> read_into(const Value& value, Member& member) {
    auto result = read(value, Type<Member>{});
    if (result.is_error())
        return result.release_error();
    member = result.release_value();
    return std::nullopt;
}

// Matches each object key against the field list, ignoring keys that match no field, and returns
// the first value that fails to read. Then it fills every field whose key never appeared by its
// absent-key rule.
template <typename Record>
ErrorOr<Record> read_object(const Value& object) {
    Record record{};
    // present[i] marks field i as seen; only the absent-key pass reads it, to tell which fields
    // still need their rule.
    std::array<bool, field_count<Record>> present{};
    std::optional<Error> failure;
    // The object keeps its keys in byte order, so a failing value under a lower
    // key is the one reported, and every present value is read before any
    // absent key is reported.
    for (const auto& entry : object.get_ref<const Value::object_t&>()) {
        // Finds the field whose key equals this entry, reads into it and stops the walk; a key
        // that no field has leaves failure empty, so it passes without error.
        for_each_field<Record>([&](std::size_t index, const auto& field) {
            if (field.key != entry.first)
                return true;
            present[index] = true;
            failure = read_into(entry.second, record.*field.member);
            return false;
        });
        if (failure)
            return *failure;
    }
    // Walks fields in declaration order and stops at the first required one, so only that field is
    // reported: a Vendor object lacking both name and company gives "missing field `name`".
    for_each_field<Record>([&](std::size_t index, const auto& field) {
        if (present[index])
            return true;
        switch (field.when_absent) {
        case WhenAbsent::fails:
            failure = Error{"missing field `" + std::string(field.key) + "`"};
            return false;
        // An optional member is set to empty explicitly rather than left as value-initialised.
        case WhenAbsent::none: record.*field.member = {}; break;
        // Reached only for fields built with the three-argument field(), so make_default is never
        // null here.
        case WhenAbsent::takes_default: record.*field.member = field.make_default(); break;
        }
        return true;
    });
    if (failure)
        return *failure;
    return record;
}

// Element i goes to field i. Past the array's end, a takes_default field gets its default and
// every other field fails, optional ones included. Extra elements are checked only after every
// field has been filled.
template <typename Record>
ErrorOr<Record> read_array(const Value& array) {
    constexpr std::size_t count = field_count<Record>;
    Record record{};
    std::optional<Error> failure;
    for_each_field<Record>([&](std::size_t index, const auto& field) {
        if (index < array.size()) {
            failure = read_into(array[index], record.*field.member);
        } else if (field.when_absent == WhenAbsent::takes_default) {
            record.*field.member = field.make_default();
        } else {
            // The number reported is the position of the first field that could not be filled. It
            // equals the array's size unless a defaulted field came first: a 15-element
            // InvoiceInput array reports 16.
            failure = Error{"invalid length " + std::to_string(index) + ", expected struct " +
                            std::string(Form<Record>::name) + " with " + std::to_string(count) + " elements"};
        }
        // Stopping on the first failure keeps a later element's error from replacing the first
        // one.
        return !failure;
    });
    if (failure)
        return *failure;
    // e.g. a 13-element Product array fills all 12 fields, then fails with "invalid length 13,
    // expected fewer elements in array".
    if (array.size() > count)
        return Error{"invalid length " + std::to_string(array.size()) + ", expected fewer elements in array"};
    return record;
}

// Accepts a record either as an object keyed by field name or as an array in field order; any
// other JSON type goes to invalid_type, with "struct <name>" as the expected kind.
template <typename Record>
ErrorOr<Record> read_record(const Value& value) {
    if (value.is_object())
        return read_object<Record>(value);
    if (value.is_array())
        return read_array<Record>(value);
    return invalid_type(value, "struct " + std::string(Form<Record>::name));
}

}  // namespace forms

// Each use defines the ordinary append_json overload for one record, instantiating write_record
// for it in this file.
#define QORVANE_RECORD_WRITER(Record) \
    void append_json(std::string& out, const Record& record) { forms::write_record(out, record); }
// Adds the read overload as well, for records that also arrive as input; dispatching on
// Type<Record> lets read_into pick it by member type.
#define QORVANE_RECORD_FORMS(Record)                                                        \
    QORVANE_RECORD_WRITER(Record)                                                           \
    ErrorOr<Record> read(const Value& value, Type<Record>) { return forms::read_record<Record>(value); }

// Records under QORVANE_RECORD_FORMS can be read and written; the rest are only written, so their
// Form lists serve the writer alone.
QORVANE_RECORD_WRITER(SessionUser)
QORVANE_RECORD_WRITER(User)
QORVANE_RECORD_WRITER(StockAlert)
QORVANE_RECORD_FORMS(EmailPayload)
QORVANE_RECORD_FORMS(CustomEmailPayload)
QORVANE_RECORD_WRITER(EmailResult)
QORVANE_RECORD_WRITER(BackupInfo)
QORVANE_RECORD_WRITER(BackupResult)
QORVANE_RECORD_WRITER(InstantBackupStatus)
QORVANE_RECORD_WRITER(SalesReport)
QORVANE_RECORD_WRITER(SalesReportDay)
QORVANE_RECORD_WRITER(TopProduct)
QORVANE_RECORD_WRITER(DashboardStats)
QORVANE_RECORD_FORMS(InvoiceInput)
QORVANE_RECORD_FORMS(InvoiceItemInput)
QORVANE_RECORD_WRITER(InvoiceSummary)
QORVANE_RECORD_WRITER(InvoiceDetail)
QORVANE_RECORD_FORMS(Product)
QORVANE_RECORD_FORMS(Vendor)
QORVANE_RECORD_WRITER(VendorProduct)
QORVANE_RECORD_WRITER(VendorStats)
QORVANE_RECORD_WRITER(ExpiredProduct)
QORVANE_RECORD_FORMS(WastageEntry)
QORVANE_RECORD_WRITER(WastageSummary)
QORVANE_RECORD_FORMS(ShopSettings)
QORVANE_RECORD_FORMS(Expense)
QORVANE_RECORD_FORMS(Employee)
QORVANE_RECORD_WRITER(CostSummary)

}  // namespace qorvane::json
