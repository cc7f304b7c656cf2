// The messages the page shows that more than one rule gives, each written once.
#pragma once

namespace quillmoor::messages {

// Requests from the page and the hosts.
inline constexpr const char* BAD_REQUEST = "请求参数格式不正确";
inline constexpr const char* REQUEST_NOT_OBJECT = "请求必须是 JSON 对象";
inline constexpr const char* REQUEST_NOT_JSON = "请求不是有效的 JSON";
inline constexpr const char* NO_WINDOW = "没有绑定窗口";

// The model settings.
inline constexpr const char* API_KEY_MISSING = "请先在设置中填写 API Key";
inline constexpr const char* MODEL_NAME_MISSING = "请填写模型名称";

// The notebook's records.
inline constexpr const char* TASK_MISSING = "任务不存在";
inline constexpr const char* TASK_TEXT_EMPTY = "任务内容不能为空";
inline constexpr const char* RECORD_MISSING = "工作记录不存在";
inline constexpr const char* PROJECT_MISSING = "项目不存在";

// The account.
inline constexpr const char* SIGN_IN_FIRST = "请先登录账号";

// The model and the assistant.
inline constexpr const char* EMPTY_QUESTION = "请输入问题";
inline constexpr const char* RESPONSE_TOO_LARGE = "模型响应过大";
inline constexpr const char* NO_TEXT = "模型没有返回文本内容";
inline constexpr const char* MODEL_TIMEOUT = "模型服务响应超时，请稍后重试";
inline constexpr const char* BAD_ACTION = "小Quillmoor操作格式不正确";
inline constexpr const char* NO_SUCH_SKILL = "Skill 不存在";

// The tools.
inline constexpr const char* NOT_A_READABLE_FILE = "目标不是可读取文件";
inline constexpr const char* UNRESOLVABLE_HOST = "无法解析网页地址";

}  // namespace quillmoor::messages
