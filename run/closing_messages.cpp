/*
 * Builds the Japanese texts for a run that was stopped or failed. failure_details takes its
 * central sentence from failure_reason, which maps a cause to an explanation, and adds the photo's
 * name and the count around it. The functions keep no state between calls.
 */
#include "closing_messages.h"

#include "converted_copy.h"

#include <QStringList>

namespace quorvel {

QString stopped_text(std::size_t converted, std::size_t total)
{
    // The sentence names the total first, so the arguments go in the reverse of the parameter
    // order: 3 converted of 10 fills %1 with 10 and %2 with 3.
    return QStringLiteral("%1 枚中 %2 枚を変換したところで中止しました。").arg(total).arg(converted);
}

QString failure_reason(FailureCause cause, const QString& file_name)
{
    const QString copy_name = QString::fromLatin1(copy_prefix) + file_name;
    switch (cause) {
    // Leaves the switch for the general message at the end, which also covers a value matching no
    // case.
    case FailureCause::general:
        break;
    case FailureCause::not_writable_kind:
        return QStringLiteral("画像ではないか、撮影日時を書き込めない形式のファイルです。"
                              "JPEG などの写真を選んでください。");
    case FailureCause::cut_short:
        return QStringLiteral("写真のデータが途中で切れています。元の写真をコピーし直してから、もう一度お試しください。");
    case FailureCause::unreadable:
        return QStringLiteral("写真を読み込めませんでした。写真が移動・削除されていないか確認してください。");
    case FailureCause::folder_not_writable:
        return QStringLiteral("写真のあるフォルダーに書き込めません（読み取り専用か、書き込む権限がありません）。"
                              "書き込めるフォルダーに写真をコピーしてから変換してください。");
    case FailureCause::disk_full:
        return QStringLiteral("ディスクの空き容量が足りません。空きを作ってから、もう一度お試しください。");
    case FailureCause::name_taken:
        return QStringLiteral("「%1」という名前のフォルダー、リンク、または読み取り専用のファイルがあるため、"
                              "変換した写真を保存できません。それを移動するか、名前を変えてください。")
            .arg(copy_name);
    case FailureCause::metadata_too_large:
        return QStringLiteral("撮影情報（Exif）が大きすぎて、日時を書き加えると JPEG に収まりません。");
    case FailureCause::metadata_not_kept:
        return QStringLiteral("撮影情報（Exif）をすべて引き継ぐことができませんでした。撮影情報が壊れているかもしれません。");
    case FailureCause::too_long:
        return QStringLiteral("時間がかかりすぎたため、中止しました。ネットワーク上や USB メモリーの写真は、"
                              "パソコンにコピーしてから変換してください。");
    case FailureCause::library_stopped:
        return QStringLiteral("撮影情報を読み書きする途中で、処理が予期せず止まりました。写真が壊れているかもしれません。");
    case FailureCause::name_too_long:
        return QStringLiteral("変換した写真の名前（「%1」＋元の名前）が長すぎます。"
                              "元の写真の名前を短くしてから、もう一度お試しください。")
            .arg(QString::fromLatin1(copy_prefix));
    }
    return QStringLiteral("予期しないエラーが発生しました。もう一度お試しください。");
}

QString failure_details(const RunFailure& failure, const QString& shown_name)
{
    QStringList lines;
    // The name line needs a file to be set; run_conversion leaves it empty for failures outside
    // the file work and then gives the general cause.
    if (failure.file)
        lines << file_name_label + shown_name;
    lines << failure_reason(failure.cause, shown_name);
    // A total of 0 drops the count. Otherwise the empty string puts a blank line between the
    // reason and the count.
    if (failure.total > 0)
        lines << QString() << QStringLiteral("%1 枚中 %2 枚を変換しました。").arg(failure.total).arg(failure.converted);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace quorvel
