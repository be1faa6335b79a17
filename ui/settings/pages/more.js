// Page "Помощь и данные": the feedback form, usage statistics, the log folder and Resolve's
// Templates folder.

import { h, group, row, toggle, button } from '../dom.js';
import { invoke, toast, t, openDialog, errorText } from '../services.js';
import { feedbackForm } from './feedback.js';

export function morePage() {
  const feedback = feedbackForm();

  const telemetry = toggle({
    id: 'telemetryCheck',
    label: 'Помогать улучшать Zelvo Studio',
    onchange: (on, input) => invoke('set_telemetry_enabled', { enabled: on }).catch((e) => {
      input.checked = !on;
      console.error('set_telemetry_enabled', e);
    }),
  });

  // Resolve's Templates folder: hidden in this release together with the presets.
  const templatesPath = h('div', { class: 'zvs-path', 'data-no-i18n': '' });
  const setTemplates = async (path) => {
    try {
      await invoke('set_resolve_templates_path', { path });
      if (path) toast('success', t('Путь обновлён — нажмите «Обновить» для переустановки эффектов'));
    } catch (e) {
      toast('error', errorText(e));
    }
    templatesPath.textContent = await invoke('get_resolve_templates_path_config').catch(() => '') ?? '';
  };
  const templates = group('DaVinci Resolve', h('div', { class: 'zvs-row' },
    h('div', { class: 'zvs-row-text' }, h('div', { class: 'zvs-row-title', text: 'Папка Templates' }), templatesPath),
    h('div', { class: 'zvs-row-ctl' },
      button('Изменить', async () => {
        const p = await openDialog({ directory: true, title: t('Выберите папку Templates DaVinci Resolve') }).catch(() => null);
        if (p && !Array.isArray(p)) setTemplates(p);
      }),
      button('Сбросить', () => setTemplates('')))));
  templates.classList.add('zv-off');
  templates.hidden = true;

  const node = h('div', {},
    group('Сообщить о проблеме', feedback.node),
    group('Данные',
      row('Помогать улучшать Zelvo Studio',
        'Отправляет статистику использования (какие функции открывают, поисковые запросы) и отчёты об ошибках. Ваши файлы и их названия не передаются.',
        telemetry),
      row('Папка с логами', null, button('Открыть папку', () => invoke('open_logs').catch((e) => toast('error', errorText(e)))))),
    templates);

  return {
    sec: 'more',
    title: 'Помощь и данные',
    node,
    // Opens the feedback form (the page is shown by the caller).
    openFeedback(opts) {
      feedback.open(opts);
      feedback.node.scrollIntoView({ block: 'nearest' });
    },
    async load() {
      const [tel, tpl] = await Promise.allSettled([invoke('get_telemetry_enabled'), invoke('get_resolve_templates_path_config')]);
      if (tel.status === 'fulfilled') telemetry.querySelector('input').checked = !!tel.value;
      if (tpl.status === 'fulfilled') templatesPath.textContent = tpl.value ?? '';
    },
  };
}
