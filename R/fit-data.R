# The data of a fit: responses coded 1 (upper) and 0 (lower), the cells
# of its condition columns, and the checks of the data before any fit.

# Row numbers for messages: the first five of rows, and how many there
# are when more.
row_list <- function(rows) {
  s <- paste(utils::head(rows, 5), collapse = ", ")
  if (length(rows) > 5L) paste0(s, ", ... (", length(rows), " rows)") else s
}

# The label of the upper boundary among the responses r. Labels that say
# which is which need no upper: "upper"/"lower", TRUE/FALSE, 0/1 (1 is
# upper) and 1/2 (2 is upper); any other two labels do, since no order of
# labels such as "correct"/"error" or "left"/"right" tells the boundary.
# name is the column's name for messages.
response_upper <- function(r, upper, name = NULL) {
  what <- if (is.null(name)) "'response'" else sprintf("column '%s'", name)
  labs <- unique(as.character(r[!is.na(r)]))
  if (length(labs) > 2L)
    stop(sprintf("%s must have two values, not %d (%s).", what, length(labs),
                 paste(utils::head(sort(labs), 5), collapse = ", ")),
         call. = FALSE)
  if (!is.null(upper)) {
    if (length(upper) != 1L || is.na(upper))
      stop("'upper' must be a single label of the upper boundary.",
           call. = FALSE)
    upper <- as.character(upper)
    if (length(labs) == 2L && !upper %in% labs)
      stop(sprintf("%s has no label \"%s\" as given by 'upper'; its labels are %s.",
                   what, upper, paste(sort(labs), collapse = ", ")),
           call. = FALSE)
    return(upper)
  }
  if (is.logical(r)) return("TRUE")
  for (known in list(c("upper", "lower"), c("TRUE", "FALSE"), c("1", "0"),
                     c("2", "1")))
    if (all(labs %in% known)) return(known[1])
  stop(sprintf("%s has the labels %s: give 'upper =' the label of the upper boundary.",
               what, paste0("\"", sort(labs), "\"", collapse = ", ")),
       call. = FALSE)
}

# Responses as 1 (upper) and 0 (lower), NA where r is NA; upper as for
# response_upper.
response_code <- function(r, upper, name = NULL) {
  upper <- response_upper(r, upper, name)
  ifelse(is.na(r), NA_real_, as.double(as.character(r) == upper))
}

# The cells of the condition columns cols, per trial: their combinations
# that occur, named "level.level", or the one cell "all" without columns.
condition_cells <- function(data, cols) {
  if (!length(cols)) return(factor(rep("all", nrow(data))))
  interaction(data[cols], drop = TRUE, sep = ".", lex.order = TRUE)
}

# The levels of the conditions a parameter depends on, per trial.
condition_factor <- function(data, cols) {
  f <- condition_cells(data, cols)
  for (cc in cols) {
    x <- data[[cc]]
    if (is.factor(x) && any(table(x) == 0L))
      stop(sprintf("condition '%s' has a level without trials: %s.", cc,
                   paste(names(which(table(x) == 0L)), collapse = ", ")),
           call. = FALSE)
  }
  f
}

# The times of column rt, checked: numeric, positive, finite and in
# seconds, NA only where cens (trials censored by a deadline) allows. A
# median above 20 s is no two-choice decision: such times are
# milliseconds, which would be fitted as seconds without any other sign.
ddm_fit_times <- function(t, rt, cens = FALSE) {
  if (!is.numeric(t))
    stop(sprintf("column '%s' (response times) must be numeric.", rt),
         call. = FALSE)
  cens <- rep_len(cens, length(t))
  bad <- which((is.na(t) & !cens) | (!is.na(t) & (!is.finite(t) | t <= 0)))
  if (length(bad))
    stop(sprintf("column '%s' must hold positive finite times%s; rows %s are not (drop or mend them first).",
                 rt, if (any(cens)) " (or NA after a deadline)" else "",
                 row_list(bad)), call. = FALSE)
  med <- stats::median(t[!is.na(t)])
  if (length(med) && !is.na(med) && med > 20)
    stop(sprintf("column '%s' must hold times in seconds; its median, %s, looks like milliseconds (divide by 1000).",
                 rt, format(med, digits = 4)), call. = FALSE)
  as.double(t)
}

# The deadline of each trial of data: NULL for none, a number, or the
# name of a numeric column (NA for no deadline), checked.
ddm_deadlines <- function(data, deadline) {
  if (is.null(deadline)) return(NULL)
  d <- if (is.character(deadline)) data[[deadline]] else deadline
  rep_len(as.double(d), nrow(data))
}

# Whether each trial is censored: its time NA or after its (finite)
# deadline dl (NULL: none is).
ddm_censored <- function(t, dl) {
  if (is.null(dl)) return(rep(FALSE, length(t)))
  is.finite(dl) & (is.na(t) | (!is.na(t) & t > dl))
}

# The times and coded responses of a data set, checked, with the trials
# censored by the deadlines dl (the response may be NA there).
ddm_fit_data <- function(data, rt, response, upper, dl = NULL) {
  cens <- ddm_censored(data[[rt]], dl)
  t <- ddm_fit_times(data[[rt]], rt, cens)
  x <- response_code(data[[response]], upper, response)
  if (anyNA(x[!cens]))
    stop(sprintf("column '%s' has NA at rows %s (drop or mend them first).",
                 response, row_list(which(is.na(x) & !cens))), call. = FALSE)
  if (length(unique(x[!cens])) < 2L)
    stop("the data hold one response only: the model cannot be fitted.",
         call. = FALSE)
  list(t = t, x = x, cens = cens)
}

# The checks of all the data of fit_ddm before any fit, so that messages
# number rows as the user's data does (the fits by participant see their
# own rows only): the participant column by, the times, the responses,
# the condition columns cols, and times below a fixed non-decision range
# when no contaminant share allows them. Returns the label of the upper
# boundary, which every participant's fit then shares.
ddm_check_data <- function(data, rt, response, upper, by, cols, fixed,
                           contaminant, deadline = NULL) {
  # A trial without a participant is an error, as NA times or responses
  # are, not dropped with a warning: fit_ddm fits all the data it is given
  # or none, and one more line of the user's (dropping those rows) is
  # cheaper than estimates missing trials that a warning among many may
  # hide.
  if (!is.null(by) && anyNA(data[[by]]))
    stop(sprintf("column '%s' ('by') has NA at rows %s: drop or mend them first.",
                 by, row_list(which(is.na(data[[by]])))), call. = FALSE)
  cens <- ddm_censored(data[[rt]], ddm_deadlines(data, deadline))
  t <- ddm_fit_times(data[[rt]], rt, cens)
  r <- data[[response]]
  if (anyNA(r[!cens]))
    stop(sprintf("column '%s' has NA at rows %s (drop or mend them first).",
                 response, row_list(which(is.na(r) & !cens))), call. = FALSE)
  upper <- response_upper(r, upper, response)
  for (cc in cols) {
    na <- which(is.na(data[[cc]]))
    if (length(na))
      stop(sprintf("condition column '%s' has NA at rows %s (drop or mend them first).",
                   cc, row_list(na)), call. = FALSE)
  }
  if (is.numeric(fixed$Ter) && is.numeric(fixed$st) && all(contaminant == 0)) {
    low <- fixed$Ter - fixed$st / 2
    below <- which(t <= low)
    if (length(below))
      stop(sprintf("rows %s have times at or below the fixed non-decision range (Ter - st/2 = %s), which the model cannot produce: free 'Ter' or 'st', or allow a share of such trials with the 'contaminant' argument.",
                   row_list(below), format(low)), call. = FALSE)
  }
  upper
}
